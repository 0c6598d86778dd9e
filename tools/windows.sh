#!/usr/bin/env bash
# Builds the Windows kobrim.exe, its stand-ins and its tests with mingw-w64 in build-win/ (or
# $KOBRIM_WIN_BUILD_DIR), then runs the unit and end-to-end tests under wine in a private,
# temporary wine prefix with a wineserver kept running for the whole test run.
#
#   tools/windows.sh              build and test
#   tools/windows.sh --build      build only (kobrim.exe in build-win/)
#   tools/windows.sh --package    build, then the zip: build-win/kobrim-<version>-win64.zip
#
# Without mingw-w64 the step is skipped, and without wine the tests are, each with the reason.
# tools/test.sh runs it; in CI it has tools/setup.sh install mingw-w64, googletest and wine64
# (the 64-bit wine alone: no i386 architecture is needed) and zlib for mingw-w64 (PKUNZIP.EXE).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBRIM_WIN_BUILD_DIR:-$top/build-win}
mode=${1:-test}

"$top/tools/setup.sh"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 &&
  ! command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
  echo "windows: SKIPPED: no mingw-w64 compiler (package g++-mingw-w64-x86-64-posix)"
  exit 0
fi
if [[ ! -d /usr/src/googletest ]]; then
  echo "windows: SKIPPED: no GoogleTest sources in /usr/src/googletest (package googletest)"
  exit 0
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
echo "windows: built $build/kobrim.exe"
if [[ "$mode" == "--package" ]]; then
  (cd "$build" && cpack -G ZIP >/dev/null)
  ls "$build"/kobrim-*-win64.zip
  exit 0
fi
[[ "$mode" == "--build" ]] && exit 0

wine=""
for w in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$w" >/dev/null 2>&1; then
    wine=$(command -v "$w")
    break
  fi
done
wineserver=""
for w in wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  if command -v "$w" >/dev/null 2>&1; then
    wineserver=$(command -v "$w")
    break
  fi
done
if [[ -z "$wine" || -z "$wineserver" ]]; then
  echo "windows: tests SKIPPED: wine is not installed (package wine64)"
  exit 0
fi

# A prefix of its own, so that neither the user's wine set-up nor an earlier run matters; the
# wineserver is started once and kept running (-p), so that each program starts in some 30 ms
# instead of most of a second, and stopped at the end.
prefix=$(mktemp -d -t kobrim-wine-XXXXXX)
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINESERVER=$wineserver
stop() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap stop EXIT
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1 || true
"$wine" cmd.exe /c exit >/dev/null 2>&1 || true

# The cases that cannot pass under wine yet, each with its reason, in tests/windows-skip.txt.
exclude=$( (grep -v '^\s*#' "$top/tests/windows-skip.txt" || true) | awk 'NF {print $1}' | paste -sd'|' -)
# Under load wine now and then fails to start a program (CreateProcess error 1359, an internal
# error of wine, not of the program): at most 4 cases run at once, and a failed case is run once
# more before it counts as failed.
jobs=$(nproc)
((jobs > 4)) && jobs=4
args=(--output-on-failure -j "$jobs" --repeat until-pass:2)
[[ -n "$exclude" ]] && args+=(-E "$exclude")
ctest --test-dir "$build" "${args[@]}"

# The zip as shipped: unpacked, its kobrim.exe reads a real ZIP's FILE_ID.DIZ through the
# PKUNZIP.EXE beside it (tests/windows/zip_wine.sh). Without zlib for mingw-w64 the zip has no
# PKUNZIP.EXE, and the check says so and skips.
(cd "$build" && cpack -G ZIP >/dev/null)
if [[ -f "$build/PKUNZIP.EXE" ]]; then
  WINE=$wine bash "$top/tests/windows/zip_wine.sh" "$(ls "$build"/kobrim-*-win64.zip | head -n 1)"
else
  echo "windows zip: SKIPPED: no PKUNZIP.EXE was built (package libz-mingw-w64-dev)"
fi
