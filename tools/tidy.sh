#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the C++ files of both builds (src/,
# adapters/, tests/, bench/): those of the POSIX build as compiled in build/ (or
# $KOBRIM_BUILD_DIR; tools/build.sh makes it, with its compile_commands.json), then those of the
# Windows cross build as compiled in build-win/ (or $KOBRIM_WIN_BUILD_DIR; tools/windows.sh
# --build makes it), with the Windows target and mingw-w64's headers, so that the os_win32*
# files and the Windows branches of the shared ones are linted too. Without mingw-w64 the
# Windows half says SKIPPED with the reason. Fails on any finding.
#
#   tools/tidy.sh              every file
#   tools/tidy.sh FILE...      the files named (those with win32 in their name in the Windows
#                              build, the others in the POSIX build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBRIM_BUILD_DIR:-$top/build}
win_build=${KOBRIM_WIN_BUILD_DIR:-$top/build-win}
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
jobs=$(nproc)
((jobs > 8)) && jobs=8

# The files of the build in $1 that its compile_commands.json names.
build_files() {
  sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json" |
    grep -E "^$top/(src|adapters|tests|bench)/" | sort -u
}

# lint BUILD LABEL FILE... [-- EXTRA-ARG...]: clang-tidy over the files as BUILD compiles them;
# false on any finding. clang-tidy counts the warnings it suppressed in system headers on
# stderr: that count goes.
lint() {
  local dir=$1 label=$2
  shift 2
  local files=() extra=()
  while (($# > 0)) && [[ "$1" != "--" ]]; do
    files+=("$1")
    shift
  done
  (($# > 0)) && shift && extra=("$@")
  ((${#files[@]} > 0)) || return 0
  set +e
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 4 "$tidy" -p "$dir" --quiet "${extra[@]}" 2>&1 |
    grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$'
  local status=${PIPESTATUS[1]}
  set -e
  if ((status != 0)); then
    echo "tidy ($label): findings above" >&2
    return 1
  fi
  echo "tidy ($label): ${#files[@]} files clean"
}

cd "$top"
posix=() windows=()
if [[ $# -gt 0 ]]; then
  for f in "$@"; do
    if [[ "$f" == *win32* ]]; then windows+=("$f"); else posix+=("$f"); fi
  done
else
  [[ -f "$build/compile_commands.json" ]] || "$top/tools/build.sh"
  # The files the POSIX build compiles: those in its compile_commands.json.
  mapfile -t posix < <(build_files "$build" | grep -v win32)
  windows=(all)
fi
failed=false
if ((${#posix[@]} > 0)); then
  [[ -f "$build/compile_commands.json" ]] || "$top/tools/build.sh"
  lint "$build" POSIX "${posix[@]}" || failed=true
fi

# The Windows build: its compiler's C++ headers handed to clang, which aims at the same target.
if ((${#windows[@]} > 0)); then
  cxx=""
  for c in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
    if command -v "$c" >/dev/null 2>&1; then
      cxx=$c
      break
    fi
  done
  if [[ -z "$cxx" ]]; then
    echo "tidy (Windows): SKIPPED: no mingw-w64 compiler (package g++-mingw-w64-x86-64-posix)"
  else
    [[ -f "$win_build/compile_commands.json" ]] ||
      KOBRIM_WIN_BUILD_DIR=$win_build "$top/tools/windows.sh" --build
    if [[ ! -f "$win_build/compile_commands.json" ]]; then
      echo "tidy (Windows): SKIPPED: the Windows build was not made (tools/windows.sh says why above)"
    else
      [[ "${windows[0]}" == all ]] && mapfile -t windows < <(build_files "$win_build")
      extra=(--extra-arg=--target=x86_64-w64-mingw32)
      while read -r dir; do
        extra+=("--extra-arg=-isystem$dir")
      done < <("$cxx" -xc++ -E -v /dev/null 2>&1 |
        sed -n '/#include <...> search starts here:/,/End of search list/p' |
        sed -n 's/^ *\(.*\/include\/c++.*\)$/\1/p')
      lint "$win_build" Windows "${windows[@]}" -- "${extra[@]}" || failed=true
    fi
  fi
fi
! $failed
