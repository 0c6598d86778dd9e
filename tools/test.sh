#!/usr/bin/env bash
# Builds KoBrim and runs every test: unit, end-to-end, adapters and installation; then the
# Windows build's unit and end-to-end tests under wine (tools/windows.sh; skipped with the reason
# where mingw-w64 or wine is missing). In CI (CI=true) or with KOBRIM_FULL=1 it installs those
# and then also runs the whole suite again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/ or $KOBRIM_ASAN_BUILD_DIR), the tests of the threaded
# deletes and forwards with ThreadSanitizer (build-tsan/ or $KOBRIM_TSAN_BUILD_DIR), and each
# fuzz target for a bounded time (build-fuzz/ or $KOBRIM_FUZZ_BUILD_DIR; clang, about 30 s a
# target), and the lint (tools/tidy.sh). Every run first checks that each C++ file is laid out
# as .clang-format says (clang-format --dry-run -Werror).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBRIM_BUILD_DIR:-$top/build}
full=false
[[ "${CI:-}" == "true" || "${KOBRIM_FULL:-}" == "1" ]] && full=true
if $full; then
  # lintian checks the Debian package in the install test; some 150 small packages, so it is
  # installed for the full run only, and the quick run skips that check when it is missing.
  export KOBRIM_SETUP_EXTRA="${KOBRIM_SETUP_EXTRA:+$KOBRIM_SETUP_EXTRA }clang libclang-rt-14-dev lintian"
  export KOBRIM_SETUP_EXTRA="$KOBRIM_SETUP_EXTRA g++-mingw-w64-x86-64-posix googletest wine64"
  # zlib for the Windows ZIP adapter (PKUNZIP.EXE in the Windows zip).
  export KOBRIM_SETUP_EXTRA="$KOBRIM_SETUP_EXTRA libz-mingw-w64-dev"
  export KOBRIM_SETUP_EXTRA="$KOBRIM_SETUP_EXTRA clang-tidy"
fi
# Includes point one way. base/ includes nothing of ours; os/ stands on base/; report/ (console,
# log, Report) on those; config/ on those; archive/ on those and config/; history/ (what was
# placed) on those and archive/; tic/ on those and history/; filebase/ on base/, os/ and config/
# only; run/ (the driver) on everything. The run-wide state is built the same way: archive/ and
# tic/ declare their parts of it (ArchiveRun, TicRun), and run/ the whole (RunState). One line
# per folder: what its files may include.
layer() {
  if grep -rnE '#include "[a-z_]+/' "$top/src/$1" | grep -vE "#include \"($2)"; then
    echo "src/$1/ includes the wrong way (above)" >&2
    exit 1
  fi
}
layer base 'base/'
layer os 'base/|os/'
layer report 'base/|os/|report/'
layer config 'base/|os/|report/|config/'
layer archive 'base/|os/|report/|config/|archive/'
layer history 'base/|os/|report/|config/|archive/|filebase/file_list.h|history/'
layer hub 'base/|os/|report/|config/|archive/|hub/'
layer tic 'base/|os/|report/|config/|archive/|history/|hub/|tic/'
layer filebase 'base/|os/|config/|filebase/'
# Nor by a declaration: the run's state as a whole is the driver's, and archive/ and tic/ name
# only their own parts of it.
if grep -rnw RunState "$top/src/archive" "$top/src/tic"; then
  echo "src/archive/ or src/tic/ names the driver's RunState (above)" >&2
  exit 1
fi
"$top/tools/build.sh"
# Every C++ file laid out as the checked-in .clang-format says (clang-format -i FILE mends one).
if command -v clang-format >/dev/null 2>&1; then
  (cd "$top" && find src tests adapters bench fuzz -type f \( -name '*.cc' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run -Werror)
else
  echo "format: SKIPPED: clang-format is not installed (package clang-format)"
fi
cd "$build"
ctest --output-on-failure -j "$(nproc)"
"$top/tools/windows.sh"
if $full; then
  asan=${KOBRIM_ASAN_BUILD_DIR:-$top/build-asan}
  fuzz=${KOBRIM_FUZZ_BUILD_DIR:-$top/build-fuzz}
  KOBRIM_BUILD_DIR=$asan "$top/tools/build.sh" -DKOBRIM_SANITIZE=ON
  ctest --test-dir "$asan" --output-on-failure -j "$(nproc)"
  # ThreadSanitizer: the tests whose runs delete a batch on several threads or write the TIC
  # files sent on to downlinks on a thread of their own (a race ends the program with exit code
  # 66, which fails its test).
  tsan=${KOBRIM_TSAN_BUILD_DIR:-$top/build-tsan}
  KOBRIM_BUILD_DIR=$tsan "$top/tools/build.sh" -DKOBRIM_TSAN=ON
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$tsan" --output-on-failure -j "$(nproc)" \
    -R 'DeleteBatch|OsListing|ScaleE2E|KillE2E|IdentityE2E|ForwardE2E|HatchE2E'
  CC=clang CXX=clang++ KOBRIM_BUILD_DIR=$fuzz "$top/tools/build.sh" \
    -DKOBRIM_FUZZ=ON -DKOBRIM_TESTS=OFF -DKOBRIM_FUZZ_SECONDS=30
  rm -f "$fuzz/fuzz/executions.txt"
  ctest --test-dir "$fuzz" --output-on-failure -j "$(nproc)"
  cat "$fuzz/fuzz/executions.txt"
  "$top/tools/tidy.sh"
fi
