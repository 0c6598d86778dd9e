#!/usr/bin/env bash
# Builds KoBrim and runs it on a copy of the demo system in demo/, with the stand-in file-base
# utility, then shows what the run did. Nothing is left behind in the checkout.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBRIM_BUILD_DIR:-$top/build}
"$top/tools/build.sh" >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$top/demo/." "$work/"
mkdir -p "$work/ra"
cp "$build/fakes/Rafile.exe" "$work/ra/"
cd "$work"
echo "=== kobrim (in a copy of demo/) ==="
set +e
RA="$work/ra" "$build/kobrim"
code=$?
set -e
echo "=== exit code: $code"
echo "=== kobrim.log"
cat kobrim.log
echo "=== files in the areas"
find areas -type f ! -name .keep | sort
echo "=== command lines received by the stand-in Rafile.exe"
cat ra/rafile.record 2>/dev/null || echo "(none)"
echo "=== its file base"
cat ra/filebase.txt 2>/dev/null || echo "(empty)"
