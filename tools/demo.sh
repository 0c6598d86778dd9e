#!/usr/bin/env bash
# Builds KoBrim and runs it on a copy of the demo system in demo/ (see demo/README.md), with the
# file-base utility built beside it (build/filebase/Rafile.exe) and the bundled archiver
# adapters, then shows what the run did: the console output, the FILES.BBS of each area before
# and after the run, where the files went, and the log. Everything happens in a temporary
# directory that is removed at the end; nothing is left behind in the checkout.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KOBRIM_BUILD_DIR:-$top/build}
"$top/tools/build.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
bbs=$work/bbs
"$top/demo/prepare.sh" "$bbs"

section() { printf '\n=== %s\n' "$*"; }
listing() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
# The FILES.BBS of every area, line ends shown as the CR LF they are.
file_lists() {
  local area
  for area in "$bbs"/areas/*/; do
    area=${area%/}
    printf -- '--- %s\n' "areas/${area##*/}/FILES.BBS"
    if [[ -f "$area/FILES.BBS" ]]; then sed 's/\r$/ [CR LF]/' "$area/FILES.BBS"; else echo "(none)"; fi
  done
}

cd "$bbs"
before=$(listing inbound)
lists_before=$(file_lists)
# kobrim runs as it would after mail processing: in the BBS directory, configuration
# KoBrim.cfg there. RA names the directory of the file-base utility, which keeps the FILES.BBS
# of each area. On a terminal kobrim clears the screen first and shows its colours.
set +e
RA="$build/filebase" "$build/kobrim"
code=$?
set -e

section "exit code: $code"
section "inbound before the run"
printf '%s\n' "$before"
section "inbound after the run (TIC files KoBrim could not act on stay)"
listing inbound
section "files in the areas (KOBRIM22.ZIP replaced KOBRIM21.ZIP)"
listing areas
section "FILES.BBS of each area before the run"
printf '%s\n' "$lists_before"
section "FILES.BBS of each area after the run (kept by Rafile.exe)"
file_lists
section "newfiles.txt (the new-files bulletin, NEWFILES)"
sed 's/\r$//' newfiles.txt
section "kobrim.log"
tr -d '\r' <kobrim.log
section "announce.txt, written by the demo's AFTER hook (hooks/announce.sh)"
cat announce.txt
section "kobrim --status after the run (it changes nothing)"
"$build/kobrim" --status
section "files left in the BBS directory (the list files were imported and erased)"
ls -A
