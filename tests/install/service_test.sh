#!/usr/bin/env bash
# KoBrim as the Debian package runs it: the package's units, configuration, log rotation and
# maintainer scripts. Where systemd runs no units (a container, CI), the units are verified and
# the service's command line is run as the unit runs it: as its user, in its working directory,
# with its environment, on the shipped configuration edited as the sysop would; a delivered file
# is placed, and the log is rotated with the shipped logrotate configuration.
#
#   bash tests/install/service_test.sh    (KOBRIM_BUILD_DIR and KOBRIM_SOURCE_DIR set by ctest)
# Exits 77 (skipped) without cpack and dpkg-deb. Leaves nothing behind: a user ftn that it had
# to make is removed again.
set -uo pipefail
build=${KOBRIM_BUILD_DIR:?set KOBRIM_BUILD_DIR to the build directory}
source_dir=${KOBRIM_SOURCE_DIR:?set KOBRIM_SOURCE_DIR to the source directory}
if ! command -v cpack >/dev/null 2>&1 || ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIP cpack or dpkg-deb missing"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-service-XXXXXX")
passed=0
failed=0
why=""
made_user=0
cleanup() {
  if [[ $made_user -eq 1 ]]; then
    userdel ftn >/dev/null 2>&1
    getent group ftn >/dev/null && groupdel ftn >/dev/null 2>&1
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

pass() {
  echo "PASS $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL $1: $why"
  failed=$((failed + 1))
}
check() {
  local name=$1
  shift
  why=""
  if "$@"; then pass "$name"; else fail "$name"; fi
}
need() {
  if ! eval "$1"; then
    why=${2:-"not true: $1"}
    return 1
  fi
}

root=$tmp/root
units=$root/lib/systemd/system
# The value of KEY= in a unit file (the last one given).
unit_value() { sed -n "s/^$2=//p" "$units/$1" | tail -n 1; }

package_holds_the_service() {
  cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.out" 2>&1 ||
    { why="cpack failed, see $tmp/cpack.out"; return 1; }
  local deb
  deb=$(ls "$tmp"/pkg/kobrim_*.deb 2>/dev/null | head -n 1)
  need "[[ -n '$deb' ]]" "no kobrim_*.deb in $tmp/pkg" || return 1
  dpkg-deb -x "$deb" "$root" && dpkg-deb -e "$deb" "$tmp/control" || { why="dpkg-deb failed"; return 1; }
  local f
  for f in lib/systemd/system/kobrim.service lib/systemd/system/kobrim.timer \
    lib/systemd/system/kobrim.path etc/kobrim/KoBrim.cfg etc/logrotate.d/kobrim; do
    need "[[ -f '$root/$f' ]]" "the package lacks /$f" || return 1
  done
  need "[[ \$(cat '$tmp/control/conffiles') == \$'/etc/kobrim/KoBrim.cfg\n/etc/logrotate.d/kobrim' ]]" \
    "conffiles is not the configuration and the logrotate file: $(tr '\n' ' ' <"$tmp/control/conffiles")" ||
    return 1
  need "grep -q '^Depends:.*adduser' '$tmp/control/control'" "Depends lacks adduser" || return 1
  # Shipped disabled: no enablement in the package, and postinst enables only what was enabled.
  need "[[ ! -e '$root/etc/systemd' ]]" "the package holds /etc/systemd" || return 1
  local s
  for s in postinst prerm postrm; do
    need "sh -n '$tmp/control/$s'" "$s is not a valid shell script" || return 1
  done
}

units_are_as_documented() {
  local service=kobrim.service
  need "[[ \$(unit_value $service Type) == oneshot ]]" "Type is not oneshot" || return 1
  need "[[ \$(unit_value $service User) == ftn && \$(unit_value $service Group) == ftn ]]" \
    "not run as ftn:ftn" || return 1
  need "[[ \$(unit_value $service WorkingDirectory) == /var/lib/kobrim ]]" \
    "the working directory is not /var/lib/kobrim" || return 1
  need "[[ \$(unit_value $service ExecStart) == '/usr/bin/kobrim /etc/kobrim/KoBrim.cfg' ]]" \
    "ExecStart is not /usr/bin/kobrim /etc/kobrim/KoBrim.cfg" || return 1
  need "[[ \$(unit_value $service ProtectSystem) == strict ]]" "ProtectSystem is not strict" || return 1
  # The writable paths are named in one place, which a drop-in extends.
  need "[[ \$(grep -c '^ReadWritePaths=' '$units/$service') -eq 1 ]]" \
    "ReadWritePaths is not given exactly once" || return 1
  need "unit_value $service ReadWritePaths | grep -qw -- '-/var/spool/ftn/inb'" \
    "ReadWritePaths does not name the inbound /var/spool/ftn/inb" || return 1
  # A TIC file that waits for its file must not start the service over and over.
  need "[[ \$(unit_value kobrim.path PathChanged) == /var/spool/ftn/inb ]]" \
    "kobrim.path does not watch /var/spool/ftn/inb with PathChanged" || return 1
  need "! grep -qE '^(PathExists|PathExistsGlob|DirectoryNotEmpty|PathModified)=' '$units/kobrim.path'" \
    "kobrim.path has a condition that holds while a TIC file waits" || return 1
  need "[[ -n \$(unit_value kobrim.timer OnUnitInactiveSec) ]]" "kobrim.timer has no period" || return 1
}

# Where a set-aside goes the service may not write unless the operator names it: the unit's
# drop-in example and the manual's description of BADTIC both say to add it to ReadWritePaths.
badtic_is_named_for_the_service() {
  need "grep -q '^#.*BADTIC' '$units/kobrim.service'" \
    "kobrim.service's drop-in example does not mention the BADTIC directory" || return 1
  need "grep -q '^#   ReadWritePaths=.*badtic' '$units/kobrim.service'" \
    "kobrim.service's drop-in example does not name a BADTIC directory" || return 1
  local aside
  aside=$(sed -n '/^### Setting aside/,/^### /p' "$source_dir/docs/MANUAL.md")
  need "grep -q 'ReadWritePaths' <<<\"\$aside\"" \
    "the manual's \"Setting aside\" does not say that the service needs BADTIC in ReadWritePaths" ||
    return 1
}

# systemd-analyze verify finds nothing to say about the units. Their commands are looked for in
# the unpacked package, the units they name among the system's.
units_verify() {
  mkdir -p "$tmp/verify/lib/systemd/system" &&
    cp -a "$root/usr" "$tmp/verify/" &&
    cp -rn /lib/systemd/system/. "$tmp/verify/lib/systemd/system/" 2>/dev/null
  cp "$units"/kobrim.* "$tmp/verify/lib/systemd/system/"
  local out rc=0
  out=$(systemd-analyze verify --root="$tmp/verify" --man=no \
    "$tmp"/verify/lib/systemd/system/kobrim.{service,timer,path} 2>&1) || rc=$?
  need "[[ $rc -eq 0 && -z \"\$out\" ]]" "systemd-analyze verify (status $rc) says: $out" || return 1
}

# The shipped configuration configures nothing: a run on it ends at once and touches nothing.
shipped_configuration_does_nothing() {
  mkdir -p "$tmp/untouched" && cp "$root/etc/kobrim/KoBrim.cfg" "$tmp/untouched/cfg"
  local code=0
  (cd "$tmp/untouched" && env -i PATH=/usr/bin:/bin RA="$root/usr/libexec/kobrim/filebase" \
    "$root/usr/bin/kobrim" cfg) >"$tmp/untouched.out" 2>&1 || code=$?
  need "[[ $code -eq 1 ]]" "exit status $code, not 1 (see $tmp/untouched.out)" || return 1
  need "grep -q '^! No INBOUND directory in KOBRIM.CFG' '$tmp/untouched.out'" \
    "no '! No INBOUND directory' message (see $tmp/untouched.out)" || return 1
  need "! grep -q '^! Warning' '$tmp/untouched.out'" "warnings about the shipped file: $tmp/untouched.out" ||
    return 1
}

# The sender check and the set-aside directory are in the shipped configuration, commented out,
# each after one line that says what it does; LINK switched on as written reads without a
# warning (its address is one KoBrim reads).
shipped_configuration_shows_link_and_badtic() {
  local cfg=$root/etc/kobrim/KoBrim.cfg k
  for k in LINK BADTIC; do
    need "grep -qx ';$k' '$cfg'" "no ';$k' line in the shipped configuration" || return 1
    need "[[ \$(grep -x -B1 ';$k' '$cfg' | head -n 1) == ';'' '* ]]" \
      "no comment line before ';$k' in the shipped configuration" || return 1
  done
  need "grep -qx QUIETIDLE '$cfg'" "QUIETIDLE is not on in the shipped configuration" || return 1
  mkdir -p "$tmp/linked" && sed 's/^;LINK$/LINK/' "$cfg" >"$tmp/linked/cfg"
  local code=0
  (cd "$tmp/linked" && env -i PATH=/usr/bin:/bin RA="$root/usr/libexec/kobrim/filebase" \
    "$root/usr/bin/kobrim" cfg) >"$tmp/linked.out" 2>&1 || code=$?
  need "[[ $code -eq 1 ]] && ! grep -q '^! Warning' '$tmp/linked.out'" \
    "LINK switched on: exit status $code, or a warning (see $tmp/linked.out)" || return 1
}

# postinst makes the user ftn when it is missing, as binkd's package does, and leaves an existing
# one alone; it enables no unit. Run with stand-ins for the commands that change the system.
postinst_makes_ftn_when_missing() {
  local bin=$tmp/fakebin c
  mkdir -p "$bin"
  for c in adduser install deb-systemd-helper systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$c" "$tmp" >"$bin/$c"
  done
  # deb-systemd-helper: no unit was installed or enabled before.
  printf '#!/bin/sh\necho "deb-systemd-helper $*" >>"%s/calls"\ncase $1 in update-state) exit 0;; esac\nexit 1\n' \
    "$tmp" >"$bin/deb-systemd-helper"
  printf '#!/bin/sh\necho "adduser $*" >>"%s/calls"\nexit 0\n' "$tmp" >"$bin/adduser"
  printf '#!/bin/sh\necho "install $*" >>"%s/calls"\nexit 0\n' "$tmp" >"$bin/install"
  for missing in yes no; do
    if [[ $missing == yes ]]; then
      printf '#!/bin/sh\nexit 2\n' >"$bin/getent"
    else
      printf '#!/bin/sh\n[ "$2" = ftn ] && echo "ftn:x:64000:64000::/var/spool/ftn:/bin/sh" && exit 0\nexit 2\n' \
        >"$bin/getent"
    fi
    chmod +x "$bin"/*
    rm -f "$tmp/calls"
    PATH=$bin:/usr/bin:/bin sh "$tmp/control/postinst" configure >"$tmp/postinst.out" 2>&1 ||
      { why="postinst failed (ftn missing: $missing): $(cat "$tmp/postinst.out")"; return 1; }
    local made
    made=$(grep '^adduser ' "$tmp/calls" 2>/dev/null)
    if [[ $missing == yes ]]; then
      need "[[ '$made' == 'adduser --system --home /var/spool/ftn --no-create-home --uid 64000 --group --disabled-password --gecos Fidonet ftn' ]]" \
        "ftn missing: adduser was run as: ${made:-(not run)}" || return 1
    else
      need "[[ -z '$made' ]]" "ftn present: adduser was run all the same: $made" || return 1
    fi
    need "! grep -q 'deb-systemd-helper enable\|systemctl enable\|systemctl start' '$tmp/calls'" \
      "postinst enables or starts a unit: $(tr '\n' ';' <"$tmp/calls")" || return 1
  done
}

# The service's command line, run as the unit runs it, on a system tree under $sys: the paths
# the unit and the configuration name are moved there, the program is the unpacked package's.
sys=$tmp/sys
moved() {
  sed -e "s|/var/lib/kobrim|$sys/var/lib/kobrim|g" -e "s|/etc/kobrim|$sys/etc/kobrim|g" \
    -e "s|/var/spool/ftn|$sys/var/spool/ftn|g" -e "s|/srv/bbs|$sys/srv/bbs|g" \
    -e "s|/usr/|$root/usr/|g"
}
run_service() {
  local wd user env exec
  wd=$(unit_value kobrim.service WorkingDirectory | moved)
  user=$(unit_value kobrim.service User)
  env=$(unit_value kobrim.service Environment | moved)
  exec=$(unit_value kobrim.service ExecStart | moved)
  # shellcheck disable=SC2086
  (cd "$wd" && setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i PATH=/usr/bin:/bin LANG=C $env $exec) >"$tmp/service.out" 2>&1
  service_code=$?
}
# Delivers file $1 with content $2 and its TIC into the inbound, as the mailer (user ftn) would.
deliver() {
  printf 'Area UTILS\r\nFile %s\r\nDesc %s\r\n' "$1" "The $1 tool" >"$sys/var/spool/ftn/inb/${1%.*}.TIC"
  printf '%s' "$2" >"$sys/var/spool/ftn/inb/$1"
  chown ftn:ftn "$sys/var/spool/ftn/inb/"*
}

service_places_and_log_rotates() {
  chmod 755 "$tmp"
  mkdir -p "$sys/var/lib/kobrim" "$sys/etc/kobrim" "$sys/var/spool/ftn/inb" "$sys/srv/bbs/files/utils"
  # The sysop's edit: INBOUND, KILLTIC and the first AREA switched on.
  sed -e 's/^;INBOUND$/INBOUND/' -e 's/^;KILLTIC$/KILLTIC/' -e '0,/^;AREA$/s//AREA/' \
    "$root/etc/kobrim/KoBrim.cfg" | moved >"$sys/etc/kobrim/KoBrim.cfg"
  chown -R ftn:ftn "$sys/var/lib/kobrim" "$sys/var/spool/ftn" "$sys/srv/bbs"
  chmod -R a+rX "$tmp"

  deliver FOO.ZIP "the foo tool"
  run_service
  local area=$sys/srv/bbs/files/utils log=$sys/var/lib/kobrim/kobrim.log
  need "[[ $service_code -eq 0 ]]" "the service's run ended with $service_code (see $tmp/service.out)" ||
    return 1
  need "[[ \$(cat '$area/FOO.ZIP' 2>/dev/null) == 'the foo tool' ]]" "FOO.ZIP not placed in $area" || return 1
  need "[[ \$(stat -c %U '$area/FOO.ZIP') == ftn && \$(stat -c %U '$log') == ftn ]]" \
    "the placed file or the log is not ftn's" || return 1
  need "grep -q '^FOO.ZIP ' '$area/FILES.BBS'" "no FILES.BBS line for FOO.ZIP" || return 1
  need "[[ -z \$(ls '$sys/var/spool/ftn/inb') ]]" "the inbound still holds: $(ls "$sys/var/spool/ftn/inb")" ||
    return 1
  need "grep -q '^+ Import FOO.ZIP The FOO.ZIP tool' '$log'" "no '+ Import FOO.ZIP' in $log" || return 1

  command -v logrotate >/dev/null 2>&1 || { echo "  (logrotate missing: the rotation is not tried)"; return 0; }
  moved <"$root/etc/logrotate.d/kobrim" >"$tmp/logrotate.conf"
  chmod 644 "$tmp/logrotate.conf"
  logrotate -f -s "$tmp/logrotate.state" "$tmp/logrotate.conf" >"$tmp/logrotate.out" 2>&1 ||
    { why="logrotate failed: $(cat "$tmp/logrotate.out")"; return 1; }
  need "[[ ! -e '$log' && -f '$log.1' ]]" "after the rotation: $(ls "$sys/var/lib/kobrim" | tr '\n' ' ')" || return 1
  deliver BAR.ZIP "the bar tool"
  run_service
  need "[[ $service_code -eq 0 ]]" "the run after the rotation ended with $service_code" || return 1
  need "[[ \$(cat '$area/BAR.ZIP' 2>/dev/null) == 'the bar tool' ]]" "BAR.ZIP not placed" || return 1
  need "grep -q '^+ Import BAR.ZIP ' '$log' && ! grep -q 'FOO.ZIP' '$log'" \
    "the new log is not the second run's alone" || return 1
  need "grep -q '^+ Import FOO.ZIP ' '$log.1'" "the rotated log lost the first run" || return 1
  logrotate -f -s "$tmp/logrotate.state" "$tmp/logrotate.conf" >"$tmp/logrotate.out" 2>&1 ||
    { why="the second logrotate failed: $(cat "$tmp/logrotate.out")"; return 1; }
  need "[[ -f '$log.1' && -f '$log.2.gz' && ! -e '$log' ]]" \
    "after the second rotation: $(ls "$sys/var/lib/kobrim" | tr '\n' ' ')" || return 1
  need "[[ \$(stat -c %U '$log.1') == ftn ]]" "the rotated log is not ftn's" || return 1
}

check "the package holds the units, /etc/kobrim/KoBrim.cfg and the logrotate file as conffiles" \
  package_holds_the_service
check "kobrim.service, kobrim.timer and kobrim.path are as the manual says" units_are_as_documented
check "the unit's drop-in example and the manual name BADTIC among the writable paths" \
  badtic_is_named_for_the_service
if command -v systemd-analyze >/dev/null 2>&1 && [[ -d /lib/systemd/system ]]; then
  check "systemd-analyze verify is clean on the units" units_verify
else
  echo "SKIP systemd-analyze verify (systemd is not installed)"
fi
check "the shipped /etc/kobrim/KoBrim.cfg configures nothing" shipped_configuration_does_nothing
check "the shipped /etc/kobrim/KoBrim.cfg shows LINK and BADTIC, commented out and explained" \
  shipped_configuration_shows_link_and_badtic
check "postinst makes the user ftn only when it is missing and enables no unit" postinst_makes_ftn_when_missing
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null 2>&1; then
  if ! getent passwd ftn >/dev/null; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin ftn &&
      made_user=1
  fi
  check "the service's command line, run as ftn in /var/lib/kobrim, places a delivered file, and its log rotates" \
    service_places_and_log_rotates
else
  echo "SKIP the service's run as ftn (needs root and setpriv)"
fi

echo "$passed passed, $failed failed"
if [[ $failed -gt 0 ]]; then
  echo "kept $tmp"
  exit 1
fi
rm -rf "$tmp"
exit 0
