#!/usr/bin/env bash
# Builds KoBrim and runs it on a copy of the demo system in demo/ (see demo/README.md), with the
# stand-in file-base utility and the bundled archiver adapters, then shows what the run did:
# the console output, the lines the list files handed to the file base, the log, the recorded
# command lines and where the files went. Everything happens in a temporary directory that is
# removed at the end; nothing is left behind in the checkout.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBRIM_BUILD_DIR:-$top/build}
"$top/tools/build.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
bbs=$work/bbs
"$top/demo/prepare.sh" "$bbs"
# RA names the directory of the file-base utility; here it holds the stand-in, which records
# each command line in rafile.record and keeps its "file base" in filebase.txt.
mkdir -p "$work/ra"
cp "$build/fakes/Rafile.exe" "$work/ra/"

section() { printf '\n=== %s\n' "$*"; }
listing() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

cd "$bbs"
before=$(listing inbound)
# kobrim runs as it would after mail processing: in the BBS directory, configuration
# KoBrim.cfg there. On a terminal it clears the screen first and shows its colours.
set +e
RA="$work/ra" "$build/kobrim"
code=$?
set -e

section "exit code: $code"
section "inbound before the run"
printf '%s\n' "$before"
section "inbound after the run (TIC files KoBrim could not act on stay)"
listing inbound
section "files in the areas"
listing areas
section "the stand-in's file base: the list file lines it imported (<area number> <uploader> <line>), KILLED per kill"
if [[ -f "$work/ra/filebase.txt" ]]; then cat "$work/ra/filebase.txt"; else echo "(none)"; fi
section "command lines the file-base utility received (<working directory>|<arguments>)"
if [[ -f "$work/ra/rafile.record" ]]; then
  sed "s|^$bbs|.|" "$work/ra/rafile.record"
else
  echo "(none)"
fi
section "kobrim.log"
tr -d '\r' <kobrim.log
section "files left in the BBS directory"
ls -A
