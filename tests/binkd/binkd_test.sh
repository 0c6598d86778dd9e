#!/usr/bin/env bash
# KoBrim behind a real mailer: two binkd nodes on the loopback. The receiving node runs the
# binkd.cfg that the manual shows ("After each binkd session"), with its paths moved into a
# temporary directory and a free port; its exec line runs the built kobrim with the built
# file-base utility. The uplink's file box holds a TIC file in a first session and its file in a
# second one: after the first, KoBrim keeps the TIC waiting; after the second, the file is in
# its area and listed in FILES.BBS.
#
#   bash tests/binkd/binkd_test.sh    (KOBRIM_BUILD_DIR and KOBRIM_SOURCE_DIR set by ctest)
# Exits 77 (skipped) when binkd is not installed.
set -uo pipefail
build=${KOBRIM_BUILD_DIR:?set KOBRIM_BUILD_DIR to the build directory}
source_dir=${KOBRIM_SOURCE_DIR:?set KOBRIM_SOURCE_DIR to the source directory}
binkd=$(command -v binkd || ls /usr/sbin/binkd 2>/dev/null)
if [[ -z "$binkd" ]]; then
  echo "SKIP binkd is not installed (Debian package binkd; tools/setup.sh installs it)"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-binkd-XXXXXX")
passed=0
failed=0
receiver_pid=""
stop_receiver() {
  if [[ -n "$receiver_pid" ]]; then
    kill "$receiver_pid" 2>/dev/null
    local i
    for i in $(seq 50); do kill -0 "$receiver_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$receiver_pid" 2>/dev/null
    wait "$receiver_pid" 2>/dev/null
    receiver_pid=""
  fi
}
trap stop_receiver EXIT
# A test stopped from outside still stops the receiving binkd (the EXIT trap runs on exit only).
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
# waits up to 20 s until COMMAND succeeds
wait_for() {
  local i
  for i in $(seq 200); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

r=$tmp/receiver
s=$tmp/uplink
mkdir -p "$r/ftn/outb" "$r/ftn/inb" "$r/ftn/inb-unsecure" "$r/ftn/inb-partial" "$r/log" "$r/run" \
  "$r/bbs/areas/utils" "$s/outb" "$s/inb" "$s/box"

# The receiving node: the manual's configuration, moved.
awk '/^### After each binkd session/ { on = 1; next }
     on && /^```/ { if (in_block) exit; in_block = 1; next }
     in_block { print }' "$source_dir/docs/MANUAL.md" >"$tmp/manual.cfg"
if ! grep -q '^exec ' "$tmp/manual.cfg"; then
  echo "FAIL the manual has no binkd.cfg with an exec line under \"After each binkd session\""
  echo "kept $tmp"
  exit 1
fi
sed -e "s|/var/spool/ftn|$r/ftn|g" -e "s|/var/log/binkd|$r/log|g" -e "s|/run/ftn|$r/run|g" \
  -e "s|/var/lib/kobrim|$r/bbs|g" -e "s|/usr/libexec/kobrim/filebase|$build/filebase|g" \
  -e "s|/usr/bin/kobrim|$build/kobrim|g" -e "s|uplink.example.org|-|" \
  "$tmp/manual.cfg" >"$r/binkd.cfg.in"
printf 'INBOUND\r\n%s\r\nKILLTIC\r\nAREA\r\nUTILS\r\n12\r\nareas/utils\r\n' "$r/ftn/inb" \
  >"$r/bbs/KoBrim.cfg"

# A free port: binkd ends at once when it cannot listen on the one it was given.
port=""
for attempt in 1 2 3 4 5 6 7 8; do
  p=$((20000 + RANDOM % 40000))
  { cat "$r/binkd.cfg.in"; printf 'listen 127.0.0.1:%s\nconlog 0\n' "$p"; } >"$r/binkd.cfg"
  : >"$r/log/binkd.log"
  (cd "$r" && exec "$binkd" -s "$r/binkd.cfg" </dev/null >"$r/binkd.out" 2>&1) &
  receiver_pid=$!
  if wait_for "grep -q 'listen on 127.0.0.1:$p' '$r/log/binkd.log' || ! kill -0 $receiver_pid 2>/dev/null" &&
    kill -0 "$receiver_pid" 2>/dev/null; then
    port=$p
    break
  fi
  stop_receiver
done
if [[ -z "$port" ]]; then
  echo "FAIL the receiving binkd did not start listening (see $r/log/binkd.log)"
  echo "kept $tmp"
  exit 1
fi

cat >"$s/binkd.cfg" <<CFG
domain fidonet $s/outb 2
address 2:5020/1042@fidonet
sysname "Uplink"
sysop "Uplink"
location "Loopback"
nodeinfo 115200,TCP,BINKP
log $s/binkd.log
pid-file $s/binkd.pid
inbound $s/inb
inbound-nonsecure $s/inb
conlog 0
node 2:5020/999@fidonet 127.0.0.1:$port secret - $s/box
CFG
# One session of the uplink: it calls, sends what its file box holds, and ends by itself; one
# that is still running after 30 s is stopped by its process id (timeout's child) and fails.
session() {
  timeout 30 "$binkd" -p -P 2:5020/999@fidonet "$s/binkd.cfg" </dev/null >>"$s/binkd.out" 2>&1
}
sessions_done() { grep -c 'session closed, quitting' "$r/log/binkd.log"; }

printf 'Area UTILS\r\nFile FOO.ZIP\r\nDesc Foo \xaf tool\r\n' >"$s/box/FOO.TIC"
session
check "the uplink's first session ended by itself" "[[ $? -eq 0 ]]"
check "the first session delivers the TIC file and the uplink's box is empty" \
  "wait_for '[[ \$(sessions_done) -ge 1 ]]' && [[ -z \$(ls '$s/box') ]]"
check "KoBrim ran after the first session and keeps the TIC waiting for its file" \
  "grep -q '^! Cannot find file FOO.ZIP in ' '$r/bbs/kobrim.log' && [[ -f '$r/ftn/inb/FOO.TIC' ]] && [[ ! -e '$r/bbs/areas/utils/FILES.BBS' ]]"

printf 'the foo tool' >"$s/box/FOO.ZIP"
session
check "the uplink's second session ended by itself" "[[ $? -eq 0 ]]"
check "the second session delivers the file" "wait_for '[[ \$(sessions_done) -ge 2 ]]'"
check "KoBrim ran after the second session and placed the file" \
  "[[ \$(cat '$r/bbs/areas/utils/FOO.ZIP' 2>/dev/null) == 'the foo tool' ]] && grep -q '^+ Import FOO.ZIP Foo' '$r/bbs/kobrim.log'"
check "the file-base utility listed it in FILES.BBS" \
  "[[ \$(cat '$r/bbs/areas/utils/FILES.BBS') == \$'FOO.ZIP      Foo \xaf tool\r' ]] && grep -q '^+ RAFile ran on AREA UTILS successfully.' '$r/bbs/kobrim.log'"
check "the inbound holds no TIC or file any more, the partial directory nothing, no list file is left" \
  "[[ -z \$(ls '$r/ftn/inb') && -z \$(ls -A '$r/ftn/inb-partial') && ! -e '$r/bbs/UTILS' ]]"
check "binkd ran the exec line after each session" "[[ \$(grep -c 'executing .cd ' '$r/log/binkd.log') -eq 2 ]]"

pid=$receiver_pid
stop_receiver
check "the receiving binkd ended when stopped by its process id" "! kill -0 $pid 2>/dev/null"
echo "$passed passed, $failed failed"
if [[ $failed -gt 0 ]]; then
  echo "kept $tmp"
  exit 1
fi
rm -rf "$tmp"
exit 0
