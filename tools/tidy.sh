#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the C++ files of the POSIX build (src/,
# adapters/, tests/, bench/), as compiled in build/ (or $KOBRIM_BUILD_DIR; tools/build.sh makes
# it, with its compile_commands.json). The Windows-only files (*win32*) need the cross build's
# headers and are left out. Fails on any finding.
#
#   tools/tidy.sh              every file
#   tools/tidy.sh FILE...      the files named
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBRIM_BUILD_DIR:-$top/build}
tidy=""
for t in clang-tidy clang-tidy-16 clang-tidy-15 clang-tidy-14; do
  if command -v "$t" >/dev/null 2>&1; then
    tidy=$t
    break
  fi
done
if [[ -z "$tidy" ]]; then
  echo "tidy: SKIPPED: clang-tidy is not installed (package clang-tidy)"
  exit 0
fi
[[ -f "$build/compile_commands.json" ]] || "$top/tools/build.sh"
cd "$top"
if [[ $# -gt 0 ]]; then
  files=("$@")
else
  # The files the POSIX build compiles: those in its compile_commands.json.
  mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
    grep -E "^$top/(src|adapters|tests|bench)/" | grep -v win32 | sort -u)
fi
jobs=$(nproc)
((jobs > 8)) && jobs=8
# clang-tidy counts the warnings it suppressed in system headers on stderr: that count goes.
set +e
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 4 "$tidy" -p "$build" --quiet 2>&1 |
  grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$'
status=${PIPESTATUS[1]}
set -e
if ((status != 0)); then
  echo "tidy: findings above" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files clean"
