#!/usr/bin/env bash
# Installs what building and testing KoBrim needs, where it is missing and can be installed
# (Debian packages, as root or through sudo). Prints what is still missing otherwise.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev zlib1g-dev bsdutils zip unzip arj lhasa
  nomarch arc groff-base man-db binkd strace)
if [[ "${KOBRIM_SETUP_EXTRA:-}" != "" ]]; then
  read -r -a extra <<<"$KOBRIM_SETUP_EXTRA"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: please install: ${missing[*]}" >&2
  exit 0
fi
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  else
    echo "setup: not root; please install: ${missing[*]}" >&2
    exit 0
  fi
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >/dev/null || true
# Install one by one so that a package the registry lacks does not stop the others; another
# apt-get at work (several build trees set up at once) is waited for, not taken for a failure.
for p in "${missing[@]}"; do
  "${sudo[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$p" >/dev/null 2>&1 ||
    echo "setup: could not install $p" >&2
done
