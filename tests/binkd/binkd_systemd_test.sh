#!/usr/bin/env bash
# The manual's binkd recipes under Debian's binkd.service, whose ProtectSystem=strict leaves only
# its ReadWritePaths writable for binkd and every command its exec lines start. Where systemd
# runs no units, the receiving binkd is run in a mount namespace in which the test's tree is
# read-only but for the paths binkd.service names (moved into the tree, as the manual's paths
# are): the plain exec recipe then cannot run KoBrim; with the manual's drop-in for binkd it
# places the file; and without an exec line, kobrim.service's command line, run with the
# paths kobrim.service may write (as kobrim.path would start it), places it.
#
#   bash tests/binkd/binkd_systemd_test.sh    (KOBRIM_BUILD_DIR and KOBRIM_SOURCE_DIR set by ctest)
# Exits 77 (skipped) without binkd or mount namespaces.
set -uo pipefail
build=${KOBRIM_BUILD_DIR:?set KOBRIM_BUILD_DIR to the build directory}
source_dir=${KOBRIM_SOURCE_DIR:?set KOBRIM_SOURCE_DIR to the source directory}
binkd=$(command -v binkd || ls /usr/sbin/binkd 2>/dev/null)
if [[ -z "$binkd" ]]; then
  echo "SKIP binkd is not installed (Debian package binkd; tools/setup.sh installs it)"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-binkd-systemd-XXXXXX")
if ! unshare -rm /bin/sh -c "/bin/mount --bind '$tmp' '$tmp'" >/dev/null 2>&1; then
  echo "SKIP no mount namespaces here (unshare -rm)"
  rm -rf "$tmp"
  exit 77
fi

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
wait_for() {
  local i
  for i in $(seq 200); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
# The first ``` block after the manual's heading $1 (that holds $2 when given).
manual_block() {
  awk -v head="$1" -v want="${2:-}" '
    $0 == head { on = 1; next }
    on && /^#/ { exit }
    on && /^ *```/ { if (in_block) { if (want == "" || index(text, want)) { printf "%s", text; exit } text = ""; in_block = 0 } else in_block = 1; next }
    in_block { sub(/^   /, ""); text = text $0 "\n" }' "$source_dir/docs/MANUAL.md"
}
# The ReadWritePaths of a unit text on standard input, one a line, without "-" marks.
writable_paths() { sed -n 's/^ReadWritePaths=//p' | tr ' ' '\n' | sed 's/^-//' | sed '/^$/d'; }

# A case's tree: the paths of the system moved under $root.
moved() {
  sed -e "s|/var/spool/ftn|$root/var/spool/ftn|g" -e "s|/var/log/binkd|$root/var/log/binkd|g" \
    -e "s|/run/ftn|$root/run/ftn|g" -e "s|/var/lib/kobrim|$root/var/lib/kobrim|g" \
    -e "s|/srv/bbs/files|$root/srv/bbs/files|g" -e "s|/etc/kobrim|$root/etc/kobrim|g" \
    -e "s|/usr/libexec/kobrim/filebase|$build/filebase|g" -e "s|/usr/bin/kobrim|$build/kobrim|g"
}
# Shell commands that make the case's tree read-only but for the directories named on standard
# input (each moved), as ProtectSystem=strict with those ReadWritePaths does.
strict_mounts() {
  local cmds="/bin/mount --bind '$root' '$root'" p
  while read -r p; do
    p=$(printf '%s' "$p" | moved)
    p=${p%/}
    [[ -d "$p" ]] && cmds+="; /bin/mount --bind '$p' '$p'"
  done
  printf '%s; /bin/mount -o remount,bind,ro '\''%s'\''' "$cmds" "$root"
}

binkd_service=/lib/systemd/system/binkd.service
[[ -f "$binkd_service" ]] || binkd_service=/dev/null
binkd_writable=$(writable_paths <"$binkd_service")
[[ -n "$binkd_writable" ]] || binkd_writable=$'/var/log/binkd/\n/var/spool/ftn/'
# The pid file's directory is binkd's own business (on Debian its init script makes it).
binkd_writable+=$'\n/run/ftn'
dropin=$(manual_block "### binkd under systemd" "ReadWritePaths=" | writable_paths)
exec_cfg=$(awk '/^### After each binkd session/ { on = 1; next }
     on && /^```/ { if (in_block) exit; in_block = 1; next }
     in_block { print }' "$source_dir/docs/MANUAL.md")

# Runs one case: a receiving binkd with configuration $2 (the manual's, moved), writable only
# in the paths $3 (moved), and one session of the uplink delivering FOO.TIC and FOO.ZIP.
run_case() {
  local name=$1 cfg=$2 writable=$3
  root=$tmp/$name
  local r=$root s=$root/uplink
  mkdir -p "$r/var/spool/ftn/inb" "$r/var/spool/ftn/inb-unsecure" "$r/var/spool/ftn/inb-partial" \
    "$r/var/spool/ftn/outb" "$r/var/log/binkd" "$r/run/ftn" "$r/var/lib/kobrim" \
    "$r/srv/bbs/files/utils" "$r/etc/kobrim" "$s/outb" "$s/inb" "$s/box"
  printf 'INBOUND\r\n%s\r\nKILLTIC\r\nAREA\r\nUTILS\r\n12\r\n%s\r\n' "$r/var/spool/ftn/inb" \
    "$r/srv/bbs/files/utils" >"$r/etc/kobrim/KoBrim.cfg"
  cp "$r/etc/kobrim/KoBrim.cfg" "$r/var/lib/kobrim/KoBrim.cfg"
  printf '%s\n' "$cfg" | moved | sed -e "s|uplink.example.org|-|" >"$r/binkd.cfg.in"
  local mounts
  mounts=$(printf '%s\n' "$writable" | strict_mounts)
  local port="" attempt p
  for attempt in 1 2 3 4 5 6 7 8; do
    p=$((20000 + RANDOM % 40000))
    { cat "$r/binkd.cfg.in"; printf 'listen 127.0.0.1:%s\nconlog 0\n' "$p"; } >"$r/binkd.cfg"
    : >"$r/var/log/binkd/binkd.log"
    (cd "$r" && exec unshare -rm /bin/sh -c "set -e; $mounts; cd '$r'; exec '$binkd' -s '$r/binkd.cfg'" \
      </dev/null >"$r/binkd.out" 2>&1) &
    receiver_pid=$!
    if wait_for "grep -q 'listen on 127.0.0.1:$p' '$r/var/log/binkd/binkd.log' || ! kill -0 $receiver_pid 2>/dev/null" &&
      kill -0 "$receiver_pid" 2>/dev/null; then
      port=$p
      break
    fi
    stop_receiver
  done
  if [[ -z "$port" ]]; then
    echo "FAIL $name: the receiving binkd did not start listening (see $r/binkd.out)"
    failed=$((failed + 1))
    return 1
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
  printf 'Area UTILS\r\nFile FOO.ZIP\r\nDesc Foo tool\r\n' >"$s/box/FOO.TIC"
  printf 'the foo tool' >"$s/box/FOO.ZIP"
  timeout 30 "$binkd" -p -P 2:5020/999@fidonet "$s/binkd.cfg" </dev/null >>"$s/binkd.out" 2>&1
  # binkd runs the exec line before it ends the session's process and logs that.
  wait_for "grep -q 'session closed, quitting' '$r/var/log/binkd/binkd.log'"
  stop_receiver
}
placed() { [[ $(cat "$root/srv/bbs/files/utils/FOO.ZIP" 2>/dev/null) == 'the foo tool' ]]; }

# 1. The manual's exec recipe as it stands: the working directory is read-only under binkd.
run_case plain "$exec_cfg" "$binkd_writable"
check "under binkd.service's ReadWritePaths alone, the plain exec recipe places nothing" \
  "! placed && [[ -f '$root/var/spool/ftn/inb/FOO.TIC' && -f '$root/var/spool/ftn/inb/FOO.ZIP' ]]"
check "and the reason is the read-only file system" \
  "grep -qi 'read-only file system' '$root/binkd.out' '$root/var/log/binkd/binkd.log'"

# Without its redirection (KoBrim's output to binkd's), KoBrim itself says why.
run_case plain_console "${exec_cfg// >>kobrim.out 2>&1/}" "$binkd_writable"
check "without the redirection KoBrim ends with runtime error 5 and says: read-only file system" \
  "! placed && grep -A1 '^Runtime error 005 at open kobrim.log.\$' '$root/binkd.out' | grep -qx 'read-only file system'"

# 2. The same exec line with the manual's drop-in for binkd.service.
check "the manual shows a drop-in for binkd.service naming /var/lib/kobrim" \
  "printf '%s\n' \"\$dropin\" | grep -qx /var/lib/kobrim"
run_case dropin "$exec_cfg" "$binkd_writable"$'\n'"$dropin"
check "with the drop-in, binkd's exec line runs KoBrim, which places the file" \
  "placed && grep -q '^+ Import FOO.ZIP Foo tool' '$root/var/lib/kobrim/kobrim.log' && [[ -z \$(ls '$root/var/spool/ftn/inb') ]]"

# 3. No exec line: binkd only receives; kobrim.service's command line then runs with the paths
#    kobrim.service may write, as kobrim.path starts it when the inbound changes.
service=$source_dir/cmake/debian/kobrim.service
run_case pathunit "$(grep -v '^exec ' <<<"$exec_cfg")" "$binkd_writable"
check "without the exec line binkd only delivers" \
  "! placed && [[ -f '$root/var/spool/ftn/inb/FOO.TIC' ]] && [[ \$(grep -c 'executing' '$root/var/log/binkd/binkd.log') -eq 0 ]]"
service_writable=$(writable_paths <"$service")$'\n'$(sed -n 's/^WorkingDirectory=//p' "$service")
wd=$(sed -n 's/^WorkingDirectory=//p' "$service" | moved)
env_line=$(sed -n 's/^Environment=//p' "$service" | moved)
exec_line=$(sed -n 's/^ExecStart=//p' "$service" | moved)
mounts=$(printf '%s\n' "$service_writable" | strict_mounts)
# shellcheck disable=SC2086
(cd "$wd" && unshare -rm /bin/sh -c "set -e; $mounts; cd '$wd'; exec env -i PATH=/usr/bin:/bin $env_line $exec_line" \
  </dev/null >"$root/service.out" 2>&1)
check "kobrim.service's command line, writable only where the unit says, places the file" \
  "placed && grep -q '^+ Import FOO.ZIP Foo tool' '$root/var/lib/kobrim/kobrim.log' && [[ -z \$(ls '$root/var/spool/ftn/inb') ]]"

# 4. The manual's tosser hook, as binkd's exec line (or a tosser it starts) runs it inside
#    binkd.service: without the drop-in it cannot run KoBrim, with it the file is placed.
hook=$(awk '/^### From a mail tosser.s hook/ { on = 1; next }
     on && /^```/ { if (in_block) exit; in_block = 1; next }
     in_block { print }' "$source_dir/docs/MANUAL.md")
for variant in alone dropin; do
  root=$tmp/hook_$variant
  mkdir -p "$root/var/spool/ftn/inb" "$root/var/lib/kobrim" "$root/srv/bbs/files/utils" "$root/bin"
  printf 'INBOUND\r\n%s\r\nKILLTIC\r\nAREA\r\nUTILS\r\n12\r\n%s\r\n' "$root/var/spool/ftn/inb" \
    "$root/srv/bbs/files/utils" >"$root/var/lib/kobrim/KoBrim.cfg"
  printf 'Area UTILS\r\nFile FOO.ZIP\r\nDesc Foo tool\r\n' >"$root/var/spool/ftn/inb/FOO.TIC"
  printf 'the foo tool' >"$root/var/spool/ftn/inb/FOO.ZIP"
  printf '%s\n' "$hook" | moved >"$root/bin/kobrim-hook"
  ln -s "$build/kobrim" "$root/bin/kobrim"
  # mail records what it would send.
  printf '#!/bin/sh\necho "mail $*" >>"%s/mailed"\n' "$root" >"$root/bin/mail"
  chmod +x "$root/bin/kobrim-hook" "$root/bin/mail"
  paths=$binkd_writable
  [[ $variant == dropin ]] && paths+=$'\n'"$dropin"
  mounts=$(printf '%s\n' "$paths" | strict_mounts)
  (cd "$root" && unshare -rm /bin/sh -c "set -e; $mounts; cd '$root'; exec env -i PATH='$root/bin:/usr/bin:/bin' /bin/sh '$root/bin/kobrim-hook'" \
    </dev/null >"$root/hook.out" 2>&1)
  hook_status=$?
  if [[ $variant == alone ]]; then
    check "under binkd.service alone the tosser hook fails and places nothing" \
      "[[ $hook_status -ne 0 ]] && ! placed && grep -qi 'read-only file system' '$root/hook.out'"
  else
    check "with the drop-in the tosser hook places the file, ends with 0 and mails nothing" \
      "[[ $hook_status -eq 0 ]] && placed && [[ ! -e '$root/mailed' ]] && grep -q '^+ Import FOO.ZIP' '$root/var/lib/kobrim/kobrim.out'"
  fi
done

echo "$passed passed, $failed failed"
if [[ $failed -gt 0 ]]; then
  echo "kept $tmp"
  exit 1
fi
# A session child of a stopped binkd may hold its mount namespace, and so the case's directory,
# for a moment after binkd has gone.
for i in $(seq 50); do
  rm -rf "$tmp" 2>/dev/null && break
  sleep 0.1
done
exit 0
