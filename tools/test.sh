#!/usr/bin/env bash
# Builds KoBrim and runs every test: unit, end-to-end, adapters and installation.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBRIM_BUILD_DIR:-$top/build}
"$top/tools/build.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
