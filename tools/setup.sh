#!/usr/bin/env bash
# Installs what building and testing KoBrim needs, where it is missing and can be installed
# (Debian packages, as root or through sudo). Prints what is still missing otherwise, and for
# each package that is missing what that means for the build and the tests. When an install
# fails, apt-get's own messages are shown: they say why (a package database locked by another
# install, a package the configured sources do not have, no network, a full disk).
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev zlib1g-dev bsdutils zip unzip arj lhasa
  nomarch arc groff-base man-db binkd strace logrotate pkg-config libfuse3-dev fuse3 clang-format
  nlohmann-json3-dev acl)
if [[ "${KOBRIM_SETUP_EXTRA:-}" != "" ]]; then
  read -r -a extra <<<"$KOBRIM_SETUP_EXTRA"
  packages+=("${extra[@]}")
fi

# What goes without package $1, for the operator who has to decide whether to install it.
without() {
  case $1 in
    cmake) echo "KoBrim cannot be built at all (cmake runs the build)" ;;
    ninja-build) echo "the build uses make instead of ninja; nothing skips" ;;
    g++) echo "KoBrim cannot be built unless another C++17 compiler is installed" ;;
    libgtest-dev | libgmock-dev)
      echo "the unit and end-to-end tests cannot be built (GoogleTest); configure with" \
        "-DKOBRIM_TESTS=OFF to build the program alone" ;;
    zlib1g-dev) echo "KoBrim cannot be built (the ZIP adapter reads deflated members with zlib)" ;;
    nlohmann-json3-dev) echo "KoBrim cannot be built (the run report and --status --json use it)" ;;
    bsdutils) echo "the tests that run kobrim on a terminal through script(1) fail" ;;
    zip) echo "the ZIP cases of the real-archive and adapter tests skip" ;;
    unzip)
      echo "the ZIP cases of the real-archive and adapter tests skip, and the install test's" \
        "demo runs fail (they read FILE_ID.DIZ through unzip)" ;;
    arj) echo "the ARJ cases of the real-archive and adapter tests skip" ;;
    lhasa) echo "the LZH cases of the real-archive and adapter tests skip" ;;
    nomarch) echo "the ARC cases of the real-archive and adapter tests skip" ;;
    arc) echo "the adapter tests that build ARC archives skip" ;;
    groff-base) echo "the install test's check of the man page source skips" ;;
    man-db) echo "the install test does not render the installed man page" ;;
    binkd) echo "the binkd test (binkd in front of KoBrim) skips" ;;
    strace) echo "the test of the order of a run's system calls skips; the benchmark's" \
      "system-call scenario cannot run" ;;
    pkg-config | libfuse3-dev) echo "the power-cut test's FUSE file system is not built; that test skips" ;;
    fuse3) echo "the power-cut test cannot mount its FUSE file system and skips" ;;
    clang-format) echo "the layout check of tools/test.sh (clang-format --dry-run) skips" ;;
    acl) echo "the test of placing files with access-control entries skips (setfacl)" ;;
    clang-tidy) echo "the lint of the full run (tools/tidy.sh) skips" ;;
    lintian) echo "the install test's lintian check of the Debian package skips" ;;
    logrotate) echo "the service test does not rotate the log with the package's logrotate file" ;;
    libz-mingw-w64-dev) echo "the Windows zip ships no PKUNZIP.EXE, and its ZIP tests under wine skip" ;;
    clang | libclang-rt-*) echo "the fuzz targets of the full run (CI=true) cannot be built" ;;
    *) echo "the tests that use it skip" ;;
  esac
}

# Says what is missing and what that means, one line a package.
tell_missing() {
  local p
  for p in "$@"; do
    echo "setup:   without $p: $(without "$p")" >&2
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: no apt-get here; please install: ${missing[*]}" >&2
  tell_missing "${missing[@]}"
  exit 0
fi
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  else
    echo "setup: not root and no password-less sudo; please install: ${missing[*]}" >&2
    tell_missing "${missing[@]}"
    exit 0
  fi
fi

out=$(mktemp "${TMPDIR:-/tmp}/kobrim-setup-XXXXXX")
trap 'rm -f "$out"' EXIT
# Shows what apt-get said, indented: its error and warning lines, or its last lines when it
# wrote none of those.
show_output() {
  local said
  said=$(grep -E '^(E|W|Err):' "$out" || true)
  [[ -n "$said" ]] || said=$(tail -n 5 "$out")
  [[ -n "$said" ]] || said="(no output; exit status $1)"
  sed 's/^/setup:     /' <<<"$said" >&2
}

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# A failed update still leaves the package lists of the last one: the installs are tried anyway.
status=0
"${sudo[@]}" apt-get update -qq >"$out" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  echo "setup: apt-get update failed; apt-get said:" >&2
  show_output "$status"
fi
# Install one by one so that a package the sources lack does not stop the others; another
# apt-get at work (several build trees set up at once) is waited for, up to five minutes, not
# taken for a failure.
failed=()
for p in "${missing[@]}"; do
  status=0
  "${sudo[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$p" >"$out" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    echo "setup: could not install $p; apt-get said:" >&2
    show_output "$status"
    failed+=("$p")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "setup: still missing: ${failed[*]}" >&2
  tell_missing "${failed[@]}"
fi
exit 0
