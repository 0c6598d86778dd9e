#!/usr/bin/env bash
# The installed KoBrim: `cmake --install` into a temporary prefix, then the installed program run
# on a copy of the demo system with a clean environment whose PATH holds no adapters, so that
# descriptions can only come through the adapters installed beside the program. Then the Debian
# package, when cpack and dpkg-deb are at hand.
#
#   bash tests/install/install_test.sh    (KOBRIM_BUILD_DIR and KOBRIM_SOURCE_DIR set by ctest)
set -uo pipefail
build=${KOBRIM_BUILD_DIR:?set KOBRIM_BUILD_DIR to the build directory}
source_dir=${KOBRIM_SOURCE_DIR:?set KOBRIM_SOURCE_DIR to the source directory}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-install-XXXXXX")
passed=0
failed=0
keep=0
why=""

pass() {
  echo "PASS $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAIL $1: $why"
  failed=$((failed + 1))
  keep=1
}
# check NAME COMMAND...: runs COMMAND (a function that sets `why` and returns non-zero on failure).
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

# A demo copy in $1 and a stand-in file-base utility in $1.ra.
demo_copy() {
  "$source_dir/demo/prepare.sh" "$1" >/dev/null || return 1
  mkdir -p "$1.ra" && cp "$build/fakes/Rafile.exe" "$1.ra/"
}
# kobrim PROGRAM DIR ARGS...: runs PROGRAM in DIR with a clean environment; PATH has only the
# system directories. Output in DIR.out, exit code in `code`.
kobrim() {
  local program=$1 dir=$2 ra=$3
  shift 3
  (cd "$dir" && env -i PATH=/usr/bin:/bin HOME="$tmp" LANG=C NO_COLOR=1 RA="$ra" \
    "$program" "$@") >"$dir.out" 2>&1
  code=$?
}
# Checks the outcome of a run on the demo in $1 whose files base lies in $2.
demo_worked() {
  local bbs=$1 ra=$2 log=$3
  need "[[ $code -eq 0 ]]" "exit code $code; output in $bbs.out" || return 1
  local f
  for f in utils/KOBRIM22.ZIP utils/sample.txt nasa/AP200111.ZIP fsxinfo/fsxinfo.zip; do
    need "[[ -f '$bbs/areas/$f' ]]" "areas/$f not placed" || return 1
  done
  need "[[ \$(ls '$bbs/inbound') == \$'AP200112.TIC\nHOBBYNET.TIC' ]]" \
    "inbound holds: $(ls "$bbs/inbound" | tr '\n' ' ')" || return 1
  need "grep -q '^12 KOBrim KOBRIM22.ZIP KoBrim 2.2 - demo release Places files' '$ra/filebase.txt'" \
    "no description from FILE_ID.DIZ in $ra/filebase.txt" || return 1
  need "grep -q '^! Using FILE_ID.DIZ for description of KOBRIM22.ZIP' '$log'" \
    "no '! Using FILE_ID.DIZ' line in $log" || return 1
  need "grep -q '^kill KOBRIM21.ZIP 12$' <(cut -d'|' -f2 '$ra/rafile.record')" \
    "no kill of KOBRIM21.ZIP in $ra/rafile.record" || return 1
}

prefix=$tmp/prefix
built_deb=""

installs() {
  cmake --install "$build" --prefix "$prefix" >"$tmp/install.out" 2>&1 ||
    { why="cmake --install failed, see $tmp/install.out"; return 1; }
  need "[[ -x '$prefix/bin/kobrim' ]]" "no bin/kobrim" || return 1
  local a
  for a in pkunzip.exe arj.exe lha.exe pkunpak.exe filebase/Rafile.exe; do
    need "[[ -x '$prefix/libexec/kobrim/$a' ]]" "no libexec/kobrim/$a" || return 1
  done
}

# The demo run with the installed file-base utility as RA: FILES.BBS of each area is kept, the
# replaced release and its line are gone, the list files imported and erased.
installed_filebase_utility() {
  "$source_dir/demo/prepare.sh" "$tmp/bbs5" >/dev/null || { why="demo/prepare.sh failed"; return 1; }
  printf 'KOBRIM21.ZIP KoBrim 2.1\r\n' >"$tmp/bbs5/areas/utils/FILES.BBS"
  kobrim "$prefix/bin/kobrim" "$tmp/bbs5" "$prefix/libexec/kobrim/filebase"
  need "[[ $code -eq 0 ]]" "exit code $code; output in $tmp/bbs5.out" || return 1
  local bbs=$tmp/bbs5/areas/utils/FILES.BBS
  need "grep -q '^KOBRIM22.ZIP KoBrim 2.2 - demo release' '$bbs'" "no KOBRIM22.ZIP line in $bbs" || return 1
  need "! grep -q KOBRIM21 '$bbs'" "the KOBRIM21.ZIP line is still in $bbs" || return 1
  need "[[ ! -e '$tmp/bbs5/areas/utils/KOBRIM21.ZIP' ]]" "KOBRIM21.ZIP is still in areas/utils" || return 1
  need "grep -q '^AP200111.ZIP ' '$tmp/bbs5/areas/nasa/FILES.BBS'" "no FILES.BBS line in areas/nasa" || return 1
  need "[[ ! -e '$tmp/bbs5/UTILS' && ! -e '$tmp/bbs5/NASA' ]]" "list files left in $tmp/bbs5" || return 1
}

man_page_installed() {
  local page=$prefix/share/man/man1/kobrim.1.gz
  need "[[ -f '$page' ]]" "no share/man/man1/kobrim.1.gz" || return 1
  need "gzip -dc '$page' | cmp -s - '$source_dir/docs/kobrim.1'" \
    "share/man/man1/kobrim.1.gz is not docs/kobrim.1 compressed" || return 1
  command -v man >/dev/null 2>&1 || return 0
  local warnings
  warnings=$(man -l "$page" 2>&1 >/dev/null)
  need "[[ -z \"\$warnings\" ]]" "man -l says: $warnings" || return 1
  need "MANPATH='$prefix/share/man' man -w kobrim >/dev/null 2>&1" "man does not find kobrim under the prefix" ||
    return 1
}

docs_installed() {
  need "[[ -f '$prefix/share/doc/kobrim/MANUAL.md' ]]" "no share/doc/kobrim/MANUAL.md" || return 1
  need "[[ -f '$prefix/share/doc/kobrim/KoBrim.cfg.example' ]]" "no share/doc/kobrim/KoBrim.cfg.example" ||
    return 1
  need "[[ -f '$prefix/share/doc/kobrim/copyright' ]]" "no share/doc/kobrim/copyright" || return 1
  need "gzip -dc '$prefix/share/doc/kobrim/changelog.gz' | grep -q '^kobrim (' " \
    "no share/doc/kobrim/changelog.gz" || return 1
  # The note to lintian, the units, /etc/kobrim and the logrotate file belong to the Debian
  # package only.
  need "[[ ! -e '$prefix/share/lintian' ]]" "share/lintian installed into the prefix" || return 1
  need "[[ ! -e '$prefix/etc' && ! -e '$prefix/lib/systemd' && ! -e '$tmp/etc' && ! -e '$tmp/lib' ]]" \
    "the service files were installed into or beside the prefix" || return 1
}

runs_the_demo() {
  demo_copy "$tmp/bbs" || { why="demo/prepare.sh failed"; return 1; }
  kobrim "$prefix/bin/kobrim" "$tmp/bbs" "$tmp/bbs.ra"
  demo_worked "$tmp/bbs" "$tmp/bbs.ra" "$tmp/bbs/kobrim.log"
}

# The installed tree moved elsewhere, run from an unrelated working directory with the
# configuration named on the command line: the adapters are still found beside the program.
moved_tree_from_other_directory() {
  mv "$prefix" "$tmp/moved" || { why="cannot move the prefix"; return 1; }
  demo_copy "$tmp/bbs2" || { why="demo/prepare.sh failed"; return 1; }
  sed -i "s|^inbound\$|$tmp/bbs2/inbound|; s|^areas/|$tmp/bbs2/areas/|" "$tmp/bbs2/KoBrim.cfg"
  mkdir -p "$tmp/elsewhere"
  kobrim "$tmp/moved/bin/kobrim" "$tmp/elsewhere" "$tmp/bbs2.ra" "$tmp/bbs2/KoBrim.cfg"
  code_was=$code
  mv "$tmp/moved" "$prefix"
  code=$code_was
  # demo_worked looks for the output beside the demo copy.
  cp "$tmp/elsewhere.out" "$tmp/bbs2.out"
  demo_worked "$tmp/bbs2" "$tmp/bbs2.ra" "$tmp/elsewhere/kobrim.log"
}

# Without the installed adapters the same run has no archiver, says so and keeps the TIC's
# description: the descriptions above came through the installed adapters.
no_adapters_no_description() {
  mv "$prefix/libexec/kobrim" "$tmp/adapters.away" || { why="cannot move the adapters"; return 1; }
  demo_copy "$tmp/bbs3" || { why="demo/prepare.sh failed"; return 1; }
  kobrim "$prefix/bin/kobrim" "$tmp/bbs3" "$tmp/bbs3.ra"
  mv "$tmp/adapters.away" "$prefix/libexec/kobrim"
  need "[[ $code -eq 0 ]]" "exit code $code" || return 1
  need "grep -q '^Unable to find Pkunzip.exe in the PATH.' '$tmp/bbs3.out'" \
    "no missing-archiver line in $tmp/bbs3.out" || return 1
  need "grep -q '^12 KOBrim KOBRIM22.ZIP KoBrim 2.2 demo release\$' '$tmp/bbs3.ra/filebase.txt'" \
    "the TIC description is not in $tmp/bbs3.ra/filebase.txt" || return 1
}

deb_package() {
  cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.out" 2>&1 ||
    { why="cpack failed, see $tmp/cpack.out"; return 1; }
  local deb
  deb=$(ls "$tmp"/pkg/kobrim_*.deb 2>/dev/null | head -n 1)
  built_deb=$deb
  need "[[ -n '$deb' ]]" "no kobrim_*.deb in $tmp/pkg" || return 1
  dpkg-deb -I "$deb" >"$tmp/deb.info" || { why="dpkg-deb -I failed"; return 1; }
  local dep
  for dep in libc6 libstdc++6 libgcc-s1; do
    need "grep '^ Depends:' '$tmp/deb.info' | grep -qF '$dep'" "Depends lacks $dep (see $tmp/deb.info)" ||
      return 1
  done
  need "grep -q '^ Recommends: unzip, arj, lhasa, nomarch\$' '$tmp/deb.info'" \
    "Recommends not unzip, arj, lhasa, nomarch (see $tmp/deb.info)" || return 1
  dpkg-deb -c "$deb" | awk '{print $NF}' >"$tmp/deb.files"
  local f
  for f in ./usr/bin/kobrim ./usr/libexec/kobrim/pkunzip.exe ./usr/libexec/kobrim/arj.exe \
    ./usr/libexec/kobrim/lha.exe ./usr/libexec/kobrim/pkunpak.exe \
    ./usr/libexec/kobrim/filebase/Rafile.exe ./usr/share/man/man1/kobrim.1.gz \
    ./usr/share/doc/kobrim/MANUAL.md ./usr/share/doc/kobrim/KoBrim.cfg.example \
    ./usr/share/doc/kobrim/copyright ./usr/share/doc/kobrim/changelog.gz \
    ./usr/share/lintian/overrides/kobrim; do
    need "grep -qxF '$f' '$tmp/deb.files'" "the package lacks $f" || return 1
  done
  # The unpacked package runs the demo like the installed tree.
  dpkg-deb -x "$deb" "$tmp/root" || { why="dpkg-deb -x failed"; return 1; }
  demo_copy "$tmp/bbs4" || { why="demo/prepare.sh failed"; return 1; }
  kobrim "$tmp/root/usr/bin/kobrim" "$tmp/bbs4" "$tmp/bbs4.ra"
  demo_worked "$tmp/bbs4" "$tmp/bbs4.ra" "$tmp/bbs4/kobrim.log"
}

# lintian finds no error and no warning in the package (its notes are not looked at). Its exit
# status alone differs between versions, so its "E:" and "W:" lines decide, and a lintian that
# could not check the package at all (no such line, no success) fails with its own last lines.
deb_passes_lintian() {
  need "[[ -n '$built_deb' ]]" "no package was built" || return 1
  local rc=0
  lintian "$built_deb" >"$tmp/lintian.out" 2>&1 || rc=$?
  local errors
  errors=$(grep -E '^(E|W):' "$tmp/lintian.out" | tr '\n' ' ')
  if [[ -n "$errors" ]]; then
    why="lintian found errors or warnings: $errors(see $tmp/lintian.out)"
    return 1
  fi
  if [[ $rc -ne 0 ]]; then
    why="lintian ended with status $rc: $(tail -n 3 "$tmp/lintian.out" | tr '\n' ' ')"
    return 1
  fi
}

# The man page is the manual converted, renders without warnings, and the manual's example
# configuration is the one installed.
man_page_is_the_manual() {
  local page=$source_dir/docs/kobrim.1
  if command -v python3 >/dev/null 2>&1; then
    python3 "$source_dir/docs/md2man.py" "$source_dir/docs/MANUAL.md" >"$tmp/kobrim.1" ||
      { why="docs/md2man.py failed"; return 1; }
    need "cmp -s '$tmp/kobrim.1' '$page'" \
      "docs/kobrim.1 is not docs/MANUAL.md converted: run python3 docs/md2man.py >docs/kobrim.1" ||
      return 1
  fi
  local warnings
  warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
  need "[[ -z \"\$warnings\" ]]" "groff warns: $warnings" || return 1
  awk '/^This is the example installed as/ { on = 1; next }
       on && /^```/ { if (in_block) exit; in_block = 1; next }
       in_block { print }' "$source_dir/docs/MANUAL.md" >"$tmp/example.cfg"
  need "cmp -s '$tmp/example.cfg' '$source_dir/docs/KoBrim.cfg.example'" \
    "the manual's example differs from docs/KoBrim.cfg.example" || return 1
}

if command -v groff >/dev/null 2>&1; then
  check "docs/kobrim.1 is the manual, renders without warnings, and shows the example configuration" \
    man_page_is_the_manual
else
  echo "SKIP the man page source (groff missing)"
fi
check "cmake --install puts kobrim in bin and the adapters in libexec/kobrim" installs
check "the man page is installed and renders" man_page_installed
check "the installed Rafile.exe keeps FILES.BBS on the demo" installed_filebase_utility
check "the manual and the example configuration are in share/doc/kobrim" docs_installed
check "the installed kobrim runs the demo, descriptions through the installed pkunzip adapter" runs_the_demo
check "a moved installation run from another directory still finds its adapters" moved_tree_from_other_directory
check "without the installed adapters the run goes on with the TIC descriptions" no_adapters_no_description
if command -v cpack >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1; then
  check "cpack -G DEB builds a package naming its dependencies, and it runs the demo" deb_package
  if command -v lintian >/dev/null 2>&1; then
    check "the package passes lintian without errors or warnings" deb_passes_lintian
  else
    echo "SKIP lintian on the package (lintian missing; tools/test.sh installs it with CI=true)"
  fi
else
  echo "SKIP the Debian package (cpack or dpkg-deb missing)"
fi

echo "$passed passed, $failed failed"
if [[ $keep -eq 1 ]]; then
  echo "kept $tmp"
  exit 1
fi
rm -rf "$tmp"
exit 0
