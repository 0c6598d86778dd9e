#!/usr/bin/env bash
# Configures and builds KoBrim (program, adapters, tests) in build/ (or $KOBRIM_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBRIM_BUILD_DIR:-$top/build}
"$top/tools/setup.sh"
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" "${generator[@]}" "$@" >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
