#!/usr/bin/env bash
# The Windows zip as shipped, under wine: unpacked into a folder of its own (the zip has none:
# README.txt has it unpacked into C:\KoBrim and lists what that folder then holds), its
# kobrim.exe run on a copy of the demo system through the README's batch file, with PATH as wine
# has it, and on the Windows example configuration. The
# demo's KOBRIM22.ZIP is a real ZIP archive holding FILE_ID.DIZ: its description must come
# through the PKUNZIP.EXE beside kobrim.exe. Then the README's schtasks command line, as far as
# wine's schtasks takes it.
#
#   tests/windows/zip_wine.sh ZIP    (tools/windows.sh runs it with WINE and WINEPREFIX set)
set -uo pipefail
zip_file=${1:?usage: zip_wine.sh ZIP}
wine=${WINE:?set WINE to the wine program}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for tool in unzip zip; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "windows zip: SKIPPED: $tool is not installed"
    exit 0
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-winzip-XXXXXX")
passed=0
failed=0
check() {
  if eval "$2"; then
    echo "PASS $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1: not true: $2"
    failed=$((failed + 1))
  fi
}
# The Windows name of a path of this machine (wine's drive Z:).
win() { printf 'Z:%s' "${1//\//\\}"; }

unzip -q "$zip_file" -d "$tmp/unpacked"
kobrim=$tmp/unpacked
check "the zip holds kobrim.exe, PKUNZIP.EXE beside it, filebase\\Rafile.exe and README.txt" \
  "[[ -f '$kobrim/kobrim.exe' && -f '$kobrim/PKUNZIP.EXE' && -f '$kobrim/filebase/Rafile.exe' && -f '$kobrim/README.txt' ]]"
check "README.txt has Windows line ends and the two steps" \
  "grep -q \$'^1. Configure.*\r\$' '$kobrim/README.txt' && grep -q \$'^2. Schedule it.*\r\$' '$kobrim/README.txt'"
# What README.txt says the folder holds, one name a line ("filebase\Rafile.exe" as filebase/...).
listed=$(tr -d '\r' <"$kobrim/README.txt" | awk '/holds:$/ { on = 1; next } on && /^[^ ]/ { exit }
  on && /^  [^ ]/ { print $1 }' | tr '\\' '/' | sort)
present=$(cd "$kobrim" && find . -type f | sed 's|^\./||' | sort)
check "the zip holds exactly what README.txt lists, kobrim.exe at its top (no folder of its own)" \
  "[[ -n '$listed' && '$listed' == '$present' ]]"
example=$kobrim/KoBrim.cfg.example
check "KoBrim.cfg.example is the Windows one: Windows paths, CR LF, no POSIX path, no man page" \
  "grep -q \$'\r\$' '$example' && tr -d '\r' <'$example' | grep -qxF 'C:\BBS\INBOUND' &&
   ! grep -qE '/var/|/srv/|man kobrim' '$example'"
check "KoBrim.cfg.example has LINK and BADTIC commented out, each after a line on what it does" \
  "[[ \$(tr -d '\r' <'$example' | grep -x -B1 ';LINK' | head -n 1) == ';'' '* &&
     \$(tr -d '\r' <'$example' | grep -x -B1 ';BADTIC' | head -n 1) == ';'' '* ]]"
# The example as the sysop would start from it: its folders made (under this machine's), read
# by kobrim.exe without a warning.
ex=$tmp/example
mkdir -p "$ex/bbs/INBOUND" "$ex/bbs/FILES/UTILS" "$ex/bbs/FILES/NASA" "$ex/bbs/FILES/FSXNET"
sed "s|C:\\\\BBS|$(win "$ex/bbs" | sed 's/\\/\\\\/g')|g" "$example" >"$ex/KoBrim.cfg"
(cd "$ex" && RA=$(win "$kobrim/filebase") "$wine" "$(win "$kobrim/kobrim.exe")" </dev/null >"$ex/out" 2>&1)
rc=$?
check "kobrim.exe reads the example, its folders made, without a warning (status $rc)" \
  "[[ $rc -eq 0 ]] && grep -q '^! No TIC files found' '$ex/kobrim.log' && ! grep -q 'Warning\|nonexistant' '$ex/kobrim.log'"

bbs=$tmp/bbs
"$source_dir/demo/prepare.sh" "$bbs" >/dev/null
# Step 1 of the README: its batch file, with this machine's folders.
awk '/^ *@echo off/ { on = 1 } on && NF == 0 { exit } on { sub(/^ +/, ""); print }' \
  "$kobrim/README.txt" | tr -d '\r' |
  sed -e "s|C:\\\\KoBrim|$(win "$kobrim" | sed 's/\\/\\\\/g')|g" \
    -e "s|C:\\\\BBS\\\\KoBrim|$(win "$bbs" | sed 's/\\/\\\\/g')|g" |
  sed 's/$/\r/' >"$bbs/run-kobrim.bat"
check "the README's batch file has its if errorlevel 1 line" \
  "grep -q '^if errorlevel 1 echo KoBrim ended with %ERRORLEVEL% >>kobrim-task.txt' '$bbs/run-kobrim.bat'"
check "the README's batch file names the unpacked kobrim.exe and the working directory" \
  "grep -qF '$(win "$kobrim")\\kobrim.exe' '$bbs/run-kobrim.bat' && grep -qF 'cd /d $(win "$bbs")' '$bbs/run-kobrim.bat'"

(cd "$tmp" && "$wine" cmd.exe /c "$(win "$bbs/run-kobrim.bat")" </dev/null >"$tmp/bat.out" 2>&1)
out=$bbs/kobrim-task.txt
check "the batch file ran kobrim.exe, which found PKUNZIP.EXE without a PATH change" \
  "[[ -f '$out' ]] && ! grep -qi 'Unable to find Pkunzip' '$out'"
check "the real ZIP's FILE_ID.DIZ gave the description" \
  "grep -q '^! Using FILE_ID.DIZ for description of KOBRIM22.ZIP' '$bbs/kobrim.log'"
check "the file was placed and listed in FILES.BBS with that description" \
  "[[ -f '$bbs/areas/utils/KOBRIM22.ZIP' ]] && grep -q '^KOBRIM22.ZIP .*KoBrim 2.2 - demo release' '$bbs/areas/utils/FILES.BBS'"
check "no temporary file of the adapter is left" \
  "[[ -z \$(find '$bbs' -name '.pkunzip*' -o -name '.kobrim-*.d') ]]"
check "a good run leaves no exit code in kobrim-task.txt" "! grep -q 'KoBrim ended with' '$out'"
# Without its configuration the run ends with 1, and the batch file's last line says so.
mv "$bbs/KoBrim.cfg" "$bbs/KoBrim.cfg.away"
(cd "$tmp" && "$wine" cmd.exe /c "$(win "$bbs/run-kobrim.bat")" </dev/null >>"$tmp/bat.out" 2>&1)
mv "$bbs/KoBrim.cfg.away" "$bbs/KoBrim.cfg"
check "a run that ends with 1 leaves 'KoBrim ended with 1' in kobrim-task.txt" \
  "grep -q 'KoBrim ended with 1' '$out'"

# Step 2: the Task Scheduler. wine's schtasks takes /Create with a schedule only in part; what
# it says is shown, and a task it made is deleted again.
bat=$(win "$bbs/run-kobrim.bat")
"$wine" schtasks.exe /Create /TN KoBrimTest /SC MINUTE /MO 30 /TR "$bat" </dev/null >"$tmp/schtasks.out" 2>&1
rc=$?
echo "  schtasks /Create /TN KoBrimTest /SC MINUTE /MO 30 /TR $bat: status $rc: $(tr -d '\r' <"$tmp/schtasks.out" | head -n 3 | tr '\n' ' ')"
if [[ $rc -eq 0 ]]; then
  "$wine" schtasks.exe /Delete /TN KoBrimTest /F </dev/null >/dev/null 2>&1
fi

echo "$passed passed, $failed failed"
if [[ $failed -gt 0 ]]; then
  echo "kept $tmp"
  cat "$tmp/bat.out" "$out" 2>/dev/null | head -40
  exit 1
fi
rm -rf "$tmp"
exit 0
