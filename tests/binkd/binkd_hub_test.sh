#!/usr/bin/env bash
# KoBrim as a hub between real binkd nodes on the loopback: an uplink, this hub and a downlink,
# each with its own binkd. The uplink sends a file with its TIC file to the hub; the hub's binkd
# runs KoBrim after the session, which places the file and sends it on through the outbound;
# the hub's binkd calls the downlink, whose binkd runs the downlink's KoBrim (with the hub as
# its LINK and the password), which places it. Then a file hatched on the hub and a pass-through
# file take the same way, and the uplink gets nothing back.
#
#   bash tests/binkd/binkd_hub_test.sh    (KOBRIM_BUILD_DIR and KOBRIM_SOURCE_DIR set by ctest)
# Exits 77 (skipped) when binkd is not installed.
set -uo pipefail
build=${KOBRIM_BUILD_DIR:?set KOBRIM_BUILD_DIR to the build directory}
binkd=$(command -v binkd || ls /usr/sbin/binkd 2>/dev/null)
if [[ -z "$binkd" ]]; then
  echo "SKIP binkd is not installed (Debian package binkd; tools/setup.sh installs it)"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-binkd-hub-XXXXXX")
passed=0
failed=0
pids=()
stop_all() {
  local pid i
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  pids=()
}
trap stop_all EXIT
trap 'exit 1' INT TERM HUP
check() {
  if eval "$2"; then
    echo "PASS $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1: not true: $2"
    failed=$((failed + 1))
  fi
}
# waits up to 30 s until COMMAND succeeds
wait_for() {
  local i
  for i in $(seq 300); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

u=$tmp/uplink   # 2:5020/1042
h=$tmp/hub      # 2:5020/999
d=$tmp/down     # 2:5020/5
for n in "$u" "$h" "$d"; do
  mkdir -p "$n/outb" "$n/inb" "$n/inb-unsecure" "$n/inb-partial" "$n/bbs/areas/utils" \
    "$n/bbs/areas/pass"
done
mkdir -p "$u/box"

# The common lines of a node: NAME ADDRESS DIR.
node_cfg() {
  cat <<CFG
domain fidonet $3/outb 2
address $2@fidonet
sysname "$1"
sysop "$1"
location "Loopback"
nodeinfo 115200,TCP,BINKP
log $3/binkd.log
inbound $3/inb
inbound-nonsecure $3/inb-unsecure
temp-inbound $3/inb-partial
conlog 0
CFG
}
kobrim_exec() {  # DIR: the exec line that runs KoBrim in DIR/bbs after a session
  printf 'exec "cd %s/bbs && RA=%s/filebase %s/kobrim >>kobrim.out 2>&1" *\n' "$1" "$build" "$build"
}

# A server node: NAME ADDRESS DIR EXTRA-LINES; started on a free port, which is set in $port.
start_server() {
  local name=$1 address=$2 dir=$3 extra=$4 p attempt
  port=""
  for attempt in 1 2 3 4 5 6 7 8; do
    p=$((20000 + RANDOM % 40000))
    { node_cfg "$name" "$address" "$dir"; printf '%s\n' "$extra"; printf 'pid-file %s/binkd.pid\nlisten 127.0.0.1:%s\n' "$dir" "$p"; } >"$dir/binkd.cfg"
    : >"$dir/binkd.log"
    (cd "$dir" && exec "$binkd" -s "$dir/binkd.cfg" </dev/null >"$dir/binkd.out" 2>&1) &
    local pid=$!
    if wait_for "grep -q 'listen on 127.0.0.1:$p' '$dir/binkd.log' || ! kill -0 $pid 2>/dev/null" &&
      kill -0 "$pid" 2>/dev/null; then
      port=$p
      pids+=("$pid")
      return 0
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  echo "FAIL binkd of $name did not start listening (see $dir/binkd.log)"
  echo "kept $tmp"
  exit 1
}

# The downlink: takes TIC files only from the hub, with the password the hub's LINK gives.
start_server "Downlink" 2:5020/5 "$d" "node 2:5020/999@fidonet - sess5
$(kobrim_exec "$d")"
down_port=$port
printf 'INBOUND\r\n%s\r\nAREA\r\nUTILS\r\n1\r\nareas/utils\r\nAREA\r\nPASS\r\n2\r\nareas/pass\r\nLINK\r\n2:5020/999\r\nTicPw5\r\n' \
  "$d/inb" >"$d/bbs/KoBrim.cfg"

# The hub: the uplink calls it; it calls the downlink. KoBrim forwards UTILS to the downlink
# and to the uplink (which has the file already), and passes PASS through to the downlink.
start_server "Hub" 2:5020/999 "$h" "node 2:5020/1042@fidonet - sess1
node 2:5020/5@fidonet 127.0.0.1:$down_port sess5
$(kobrim_exec "$h")"
hub_port=$port
printf 'INBOUND\r\n%s\r\nKILLTIC\r\nADDRESS\r\n2:5020/999\r\nOUTBOUND\r\n%s\r\nLINK\r\n2:5020/1042\r\nTicPw1\r\nLINK\r\n2:5020/5\r\nTicPw5\r\nAREA\r\nUTILS\r\n1\r\nareas/utils\r\nAREA\r\nPASS\r\n2\r\nareas/pass\r\nDOWNLINK\r\n*\r\n2:5020/5\r\nDOWNLINK\r\nUTILS\r\n2:5020/1042\r\nPASSTHROUGH\r\nPASS\r\n' \
  "$h/inb" "$h/outb" >"$h/bbs/KoBrim.cfg"
# The hub's calls go out from a second binkd process on the same outbound, as "binkd -P" does.
{ node_cfg "Hub" 2:5020/999 "$h"; printf 'node 2:5020/5@fidonet 127.0.0.1:%s sess5\n' "$down_port"; } |
  sed "s|^log .*|log $h/binkd-calls.log|" >"$h/calls.cfg"

{ node_cfg "Uplink" 2:5020/1042 "$u"; printf 'node 2:5020/999@fidonet 127.0.0.1:%s sess1 - %s/box\n' "$hub_port" "$u"; } \
  >"$u/binkd.cfg"

# One session of a calling node: it calls, sends what it has, and ends by itself.
call() {  # CONFIG ADDRESS
  timeout 30 "$binkd" -p -P "$2@fidonet" "$1" </dev/null >>"$tmp/calls.out" 2>&1
}
sessions() { grep -c 'session closed, quitting' "$1/binkd.log"; }
kobrim_done() {  # DIR N: binkd has run KoBrim after N sessions there, and it has ended
  [[ $(grep -c '\] rc=' "$1/binkd.log") -ge $2 ]]
}

printf 'the foo tool' >"$u/box/FOO.ZIP"
printf 'Area UTILS\r\nOrigin 2:5020/1042\r\nFrom 2:5020/1042\r\nFile FOO.ZIP\r\nDesc Foo tool\r\nPw TicPw1\r\nPath 2:5020/1042 1799000000 Sun Jan 03 18:13:20 2027 UTC\r\nSeenby 2:5020/1042\r\n' \
  >"$u/box/FOO.TIC"
call "$u/binkd.cfg" 2:5020/999
check "the uplink's session delivered FOO.ZIP and its TIC file to the hub" \
  "wait_for '[[ \$(sessions $h) -ge 1 ]]' && [[ -z \$(ls '$u/box') ]]"
check "the hub's KoBrim placed FOO.ZIP and forwarded it to the downlink only" \
  "wait_for 'kobrim_done $h 1' && [[ \$(cat '$h/bbs/areas/utils/FOO.ZIP') == 'the foo tool' ]] && grep -q '^+ Forward FOO.ZIP to 2:5020/5.\$' '$h/bbs/kobrim.log'"
check "the hub's outbound names the TIC file and the area's file for the downlink, nothing for the uplink" \
  "[[ \$(cat '$h/outb/139c0005.flo') == \"^$h/bbs/.kobrim-hub/out/00000000.TIC
$h/bbs/areas/utils/FOO.ZIP\" ]] && [[ \$(ls '$h/outb') == 139c0005.flo ]]"

call "$h/calls.cfg" 2:5020/5
check "the hub's call delivered both to the downlink" "wait_for '[[ \$(sessions $d) -ge 1 ]]'"
check "the downlink's KoBrim, with the hub as its LINK, placed FOO.ZIP" \
  "wait_for 'kobrim_done $d 1' && [[ \$(cat '$d/bbs/areas/utils/FOO.ZIP' 2>/dev/null) == 'the foo tool' ]] && grep -q '^+ Import FOO.ZIP Foo tool' '$d/bbs/kobrim.log'"
tic=$(cat "$d/inb/00000000.TIC" 2>/dev/null | tr -d '\r')
check "the downlink's TIC file came from the hub, with the uplink's Path line and the hub's" \
  "grep -qx 'From 2:5020/999' <<<\"\$tic\" && grep -qx 'Origin 2:5020/1042' <<<\"\$tic\" && [[ \$(grep '^Path ' <<<\"\$tic\" | cut -d' ' -f2 | tr '\n' ' ') == '2:5020/1042 2:5020/999 ' ]] && grep -qE '^Path 2:5020/999 [0-9]+ .* UTC\$' <<<\"\$tic\""
check "and with the Seenby lines of the uplink, the hub and the downlink, and the downlink's password" \
  "[[ \$(grep '^Seenby ' <<<\"\$tic\" | tr '\n' ' ') == 'Seenby 2:5020/1042 Seenby 2:5020/999 Seenby 2:5020/5 ' ]] && grep -qx 'Pw TicPw5' <<<\"\$tic\""
check "binkd deleted the hub's TIC file once sent, and kept the area's file" \
  "[[ ! -e '$h/bbs/.kobrim-hub/out/00000000.TIC' && -f '$h/bbs/areas/utils/FOO.ZIP' && ! -e '$h/outb/139c0005.flo' ]]"

# A file hatched on the hub.
printf 'a new release' >"$tmp/NEW.ZIP"
printf 'The first line\nThe second line\n' >"$tmp/ldesc.txt"
(cd "$h/bbs" && RA="$build/filebase" "$build/kobrim" --hatch "$tmp/NEW.ZIP" utils A new release \
  --ldesc "$tmp/ldesc.txt" >hatch.out 2>&1)
check "the hatch placed NEW.ZIP on the hub and left the original" \
  "[[ \$? -eq 0 ]] && [[ \$(cat '$h/bbs/areas/utils/NEW.ZIP') == 'a new release' && -f '$tmp/NEW.ZIP' ]] && grep -q '^+ Import NEW.ZIP A new release' '$h/bbs/kobrim.log'"
call "$h/calls.cfg" 2:5020/5
check "the hatched file reached the downlink" \
  "wait_for 'kobrim_done $d 2' && [[ \$(cat '$d/bbs/areas/utils/NEW.ZIP' 2>/dev/null) == 'a new release' ]]"
tic=$(cat "$d/inb/00000001.TIC" 2>/dev/null | tr -d '\r')
check "its TIC file has the hub as its Origin and first Path entry, and its LDesc lines" \
  "grep -qx 'Origin 2:5020/999' <<<\"\$tic\" && [[ \$(grep -c '^Path ' <<<\"\$tic\") -eq 1 ]] && grep -qE '^Path 2:5020/999 ' <<<\"\$tic\" && [[ \$(grep '^LDesc ' <<<\"\$tic\" | tr '\n' '|') == 'LDesc The first line|LDesc The second line|' ]]"

# A pass-through file: gone from the hub once the downlink has it.
printf 'passing by' >"$u/box/BAR.ZIP"
printf 'Area PASS\r\nFrom 2:5020/1042\r\nFile BAR.ZIP\r\nDesc Bar\r\nPw TicPw1\r\n' >"$u/box/BAR.TIC"
call "$u/binkd.cfg" 2:5020/999
check "the hub passed BAR.ZIP through: not in its area, no list line" \
  "wait_for 'kobrim_done $h 2' && [[ -z \$(ls '$h/bbs/areas/pass') ]] && [[ -n \$(find '$h/bbs/.kobrim-hub/pass' -name BAR.ZIP) ]]"
call "$h/calls.cfg" 2:5020/5
check "the downlink placed BAR.ZIP" \
  "wait_for 'kobrim_done $d 3' && [[ \$(cat '$d/bbs/areas/pass/BAR.ZIP' 2>/dev/null) == 'passing by' ]]"
check "BAR.ZIP is gone from the hub once sent" \
  "[[ -z \$(find '$h/bbs' -name BAR.ZIP) && -z \$(find '$h/inb' -type f ! -name '.*') ]]"

# The uplink calls again: it takes UTILS from the hub too, so it gets the hatched file, but
# nothing of what it sent.
call "$u/binkd.cfg" 2:5020/999
check "the uplink got the hatched file, and nothing it sent came back" \
  "wait_for '[[ \$(sessions $h) -ge 3 ]]' && [[ -f '$u/inb/NEW.ZIP' ]] && [[ -z \$(find '$u/inb' -name 'FOO.ZIP' -o -name 'BAR.ZIP') ]] && [[ -z \$(find '$h/outb' -type f) ]] && ! grep -q 'FOO.ZIP\|BAR.ZIP' '$u/inb/'*.TIC"
check "no password is in a log or the console output" \
  "! grep -rqE 'TicPw|sess[15]' '$h/bbs/kobrim.log' '$h/bbs/kobrim.out' '$d/bbs/kobrim.log' '$h/bbs/hatch.out'"

stop_all
echo "$passed passed, $failed failed"
if [[ $failed -gt 0 ]]; then
  echo "kept $tmp"
  exit 1
fi
rm -rf "$tmp"
exit 0
