#!/usr/bin/env bash
# KoBrim benchmarks: what a run costs against the plain copies it makes.
#
# Every scenario is generated in a temporary directory (under $TMPDIR, else /tmp), KoBrim and
# its baseline are run on fresh copies of the same data, alternating (A B B A A B ...), and the
# medians and the ratio KoBrim / baseline are printed; a ratio is the median of the ratios of
# runs made side by side. Only the command itself is timed: copying the data into place,
# flushing it to disk (sync) and checking the results are not. KoBrim's console output goes
# to a file; the file-base utility is the stand-in of the tests (<build>/fakes/Rafile.exe).
#
#   bench/run.sh                 all scenarios at full size, 7 runs each (45 to 60 minutes)
#   bench/run.sh --quick         a tenth of the files, a 128 MiB big file, 3 runs
#   bench/run.sh -s 1,2 -r 9     scenarios 1 and 2, 9 runs each
#   TMPDIR=/dev/shm bench/run.sh -s 1   the same in memory (tmpfs): no disk, no discards
#
# Every configuration has KILLTIC: the TIC files are deleted with their files. The baselines:
#   cp + rm             cp -t of each area's files into its directory, then rm of the files
#   cp + rm + TICs      the same, then rm of the TIC files too (the fair floor with KILLTIC)
#   cp + sync + rm      cp -t per area, sync -f, then rm of the files and the TIC files
#   least mover         bench/least_mover.cc: per TIC file it only reads it, copies the file
#                       under a temporary name into its area, renames it into place and writes
#                       one list line and one log line (files kept open); after one syncfs it
#                       deletes the files and the TIC files; no checks at all. Also measured
#                       without the syncfs ("least mover, no sync").
#   link mover          bench/least_mover.cc --link: the same, but it link()s each file into
#                       its area under the temporary name instead of copying it (9 system calls
#                       per TIC file: open, read, close of the TIC file, link, rename, two
#                       writes, two unlinks).
#
# Scenarios:
#   1  10,000 TIC files, 4 KiB files, 20 areas, log on, USEDIZ off;  baselines cp + rm,
#      cp + rm + TICs, cp + sync + rm
#   2  as 1, the TIC files name their files in upper case, the files are lower case on disk
#   3  one 1 GiB file (kernel copy and KOBRIM_COPY=blocks);  baselines cp + rm, cp + sync + rm;
#      with a Crc line, against cp + sync + rm and a CRC-32 tool run on the file
#   4  1,000 TIC files, USEDIZ on, ZIP archives through the pkunzip adapter;
#      baseline as many "unzip -v" plus "unzip -o -j" runs; then the time of one call of
#      unzip, of unzip started by a program that does nothing else (bench/spawn_cost.cc),
#      and of the adapter
#   5  scaling: scenario 1 at 1,000 / 10,000 / 50,000 TIC files; 10,000 into 1 and 100 areas
#   6  peak memory: maximum resident set (/usr/bin/time) and peak heap (valgrind massif)
#   7  the least a durable mover does: KoBrim against the least mover and cp + sync + rm at
#      10,000 TIC files over 20 areas, 50,000 over 20, 10,000 into 1 and into 100 areas
#   8  system calls per TIC file (strace -f -c; KoBrim also alone: its own calls and its threads', none of the programs it runs) at
#      scenario 1's shape, against the least mover and cp + rm + TICs
#   9  replacements: 1,000 TIC files into one area whose directory holds 20,000 files, each
#      with a Replaces line (a pattern matching nothing, a name that is not there, a pattern
#      and a name that match), against the same TIC files without Replaces lines
#  10  Crc lines: scenario 1 (every TIC file with its file's Size and Crc) against the same TIC
#      files without Size and Crc lines
#  11  placement by link: one big file against cp + sync + rm and the link mover; 10,000 TIC
#      files over 20 areas, into 1 and into 1,000 areas, and 1,000 over 20, KoBrim with the
#      stand-in utility and with the shipped one (<build>/filebase/Rafile.exe) against the link
#      mover; what the copies cost that stay copies (KOBRIM_COPY=kernel, COPYONLY, an area on
#      another file system, /dev/shm) against the same run before the link (KOBRIM_COPY=kernel
#      is the old placement exactly)
#  12  the fixed costs of a small run and of many areas: scenario 11's 1,000 TIC files over 20
#      areas and 10,000 into 1,000 areas only, KoBrim with the stand-in utility and with the
#      shipped one against the link mover
#  13  the mission floor: KoBrim against bench/least_mover.cc as "--link --threads 8 --utility
#      do_nothing" (it links, or copies across file systems, under a temporary name with
#      rename and one flush, appends each list line, writes a log line per file, unlinks on 8
#      threads and starts a do-nothing static program once per used area), both starting the
#      same do-nothing utility (bench/do_nothing.cc); with --old BUILD also the KoBrim of
#      another build directory (today's main, built beside). Shapes: --files TIC files over 20
#      areas, a tenth of them over 20, --files into --link-areas areas, --files over 20 areas
#      on /dev/shm (the copying floor, and cp + sync + rm), and one --big-mib file against
#      cp + sync + rm; with --mover-big also that many over 20 areas
#  14  the history's settings: scenario 1 with DUPES, KEEP (a count no run reaches), NEWFILES
#      and REPORT on, against the same run without them; both with a history of an earlier
#      run, a day before, of as many files under the same names from other TIC files (so every
#      delivery is a candidate of the duplicate check, its CRC compared and its original looked
#      for in its area)
#  15  the run report and the hooks: scenario 1 with REPORT on, against the same run without
#      it; and a tenth of the files with an AFTER hook that matches every file (a do-nothing
#      static program, bench/do_nothing.cc), against the same run without the hook
#  16  forwarding: scenario 1's 10,000 TIC files over 20 areas, each file also sent on to three
#      downlinks (ADDRESS, OUTBOUND, three LINK and DOWNLINK * entries: a TIC file and two flow
#      lines per downlink), against the same run placing them only
#
# Needs bash, coreutils, cmake, a C++ compiler and GoogleTest (to build the program, the
# stand-in file-base utility and the least mover), zip/unzip (scenario 4), crc32 or rhash
# (scenario 3), /usr/bin/time and valgrind (scenario 6), strace (scenario 8).
# The program is built as a Release build in the build directory (default build-bench in the
# checkout) unless --no-build is given.
#
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
build="$repo/build-bench"
runs=7
scenarios="1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"
old_build=
floor_big=0
keep=0
do_build=1
files=10000
big_mib=1024
zip_files=1000
scale_sizes="1000 10000 50000"
mover_big=50000
link_areas=1000
big_only=0
replace_tics=1000
area_files=20000
generate=
gen_areas=20
gen_case=upper
gen_kind=plain

usage() {
  sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | grep '^#' | sed 's/^# \{0,1\}//'
  cat <<EOF
Options:
  -s, --scenarios LIST  comma-separated scenario numbers (default $scenarios)
  -r, --runs N          timed runs of each command (default $runs)
  -q, --quick           small sizes for a quick look: --files 1000 --big-mib 128 --runs 3
                        --zip-files 100 --scale "1000 5000 10000" --mover-big 5000
                        (options after it win)
      --files N         TIC files in scenarios 1, 2 and the area runs of 5 (default $files)
      --scale "A B C"   TIC counts of the scaling runs of scenario 5 (default "$scale_sizes")
      --big-mib N       size of the big file of scenario 3 in MiB (default $big_mib)
      --zip-files N     TIC files of scenario 4 (default $zip_files)
      --mover-big N     TIC files of the large run of scenario 7 (default $mover_big)
      --link-areas N    areas of the many-area run of scenario 11 (default $link_areas)
      --big-only        scenario 11 with its big file only (one 1 GiB file against cp + sync
                        + rm and the link mover), leaving out its runs of many TIC files
      --replace-tics N  TIC files of scenario 9 (default $replace_tics)
      --area-files N    files already in the area of scenario 9 (default $area_files)
  -b, --build-dir DIR   build directory (default $build)
      --no-build        use the build directory as it is
      --old DIR         scenario 13 also runs DIR/kobrim (another Release build, e.g. of main)
      --floor-big       scenario 13 also runs --mover-big TIC files over 20 areas
  -k, --keep            keep the temporary directory
      --generate DIR    only write one run directory into DIR (for profiling by hand), shaped
                        by --files, --areas N (default 20), --lower-case and --zip; then run
                        "cd DIR && RA=\$PWD/ra <build>/kobrim" on it
EOF
}

while (($#)); do
  case $1 in
    -s|--scenarios) scenarios=$2; shift ;;
    -r|--runs) runs=$2; shift ;;
    -q|--quick) files=1000; big_mib=128; runs=3; zip_files=100; scale_sizes="1000 5000 10000"
      mover_big=5000 ;;
    --files) files=$2; shift ;;
    --scale) scale_sizes=$2; shift ;;
    --big-mib) big_mib=$2; shift ;;
    --zip-files) zip_files=$2; shift ;;
    --mover-big) mover_big=$2; shift ;;
    --link-areas) link_areas=$2; shift ;;
    --big-only) big_only=1 ;;
    --replace-tics) replace_tics=$2; shift ;;
    --area-files) area_files=$2; shift ;;
    -b|--build-dir) build=$2; shift ;;
    --no-build) do_build=0 ;;
    --old) old_build=$2; shift ;;
    --floor-big) floor_big=1 ;;
    -k|--keep) keep=1 ;;
    --generate) generate=$2; shift ;;
    --areas) gen_areas=$2; shift ;;
    --lower-case) gen_case=lower ;;
    --zip) gen_kind=zip ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

# The commands run in the scenarios' directories: the build directory is taken from here.
[[ $build == /* ]] || build="$PWD/$build"

want() { [[ ",$scenarios," == *",$1,"* ]]; }

# ---- build ----

if ((do_build)); then
  gen=()
  command -v ninja >/dev/null && gen=(-G Ninja)
  if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$repo" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DKOBRIM_TESTS=ON \
      >/dev/null
  elif ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
    echo "run.sh: $build is not a Release build; use --build-dir" >&2
    exit 2
  fi
  cmake --build "$build" --target kobrim kobrim_test_build fake_rafile kobrim_adapters least_mover \
    kobrim_filebase do_nothing >/dev/null
fi
kobrim="$build/kobrim"
# The test build: the shipped program with the switches that tests set (KOBRIM_SYNC=none).
kobrim_test="$build/tests/kobrim-test"
rafile="$build/fakes/Rafile.exe"
mover="$build/bench/least_mover"
do_nothing="$build/bench/do_nothing"
shipped="$build/filebase/Rafile.exe"
for f in "$kobrim" "$rafile" "$mover"; do
  [[ -x $f ]] || { echo "run.sh: $f is missing (build with -DKOBRIM_TESTS=ON)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kobrim-bench.XXXXXX")
cleanup() { if ((keep)); then echo "kept $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT

# ---- data ----

# A 4 KiB block of text; each file gets its own name in front of it.
block=$(head -c 3072 /dev/urandom | base64 -w0)

# gen_set DIR N AREAS CASE [zip]: a complete run directory in DIR: KoBrim.cfg (with KILLTIC),
# in/ with N TIC files (realistic size and line set, CR LF) and their files, areas/aNNN
# directories, ra/ with the stand-in file-base utility, lists/ with the baseline's per-area
# file lists, and the lists "all" of the files and "tics" of the TIC files.
# CASE "upper": names as in the TIC files; "lower": the files on disk in lower case.
gen_set() {
  local dir=$1 n=$2 areas=$3 case=$4 kind=${5:-plain}
  mkdir -p "$dir/in" "$dir/ra" "$dir/lists"
  cp "$rafile" "$dir/ra/Rafile.exe"
  {
    printf 'INBOUND\r\nin\r\nKILLTIC\r\n'
    [[ $kind == zip ]] && printf 'USEDIZ\r\n'
    local a
    for ((a = 1; a <= areas; a++)); do
      printf 'AREA\r\nBENCH%03d\r\n%d\r\nareas/a%03d\r\n' "$a" "$a" "$a"
    done
    # One mkdir for all areas: a thousand of them are made in a blink.
    (cd "$dir" && mkdir -p areas && seq -f 'areas/a%03g' 1 "$areas" | xargs mkdir -p)
  } >"$dir/KoBrim.cfg"
  local i name disk tag ext=ZIP
  [[ $kind == zip ]] || ext=BIN
  local zipfile=
  if [[ $kind == zip ]]; then
    zipfile="$work/bench.zip"
    if [[ ! -f $zipfile ]]; then
      local z="$work/zipsrc"
      mkdir -p "$z"
      printf 'KoBrim benchmark archive\r\nA file echo release of the week\r\nwith a description\r\nof four lines\r\n' \
        >"$z/FILE_ID.DIZ"
      printf '%s' "$block" >"$z/README.TXT"
      (cd "$z" && zip -q -X "$zipfile" FILE_ID.DIZ README.TXT)
    fi
  fi
  for ((i = 0; i < n; i++)); do
    printf -v name 'B%07d' "$i"
    disk="$name.$ext"
    [[ $case == lower ]] && disk="${disk,,}"
    if [[ -n $zipfile ]]; then
      cp "$zipfile" "$dir/in/$disk"
    else
      printf '%s%s' "$name" "$block" >"$dir/in/$disk"
    fi
    printf 'in/%s\0' "$disk" >>"$dir/lists/$(printf 'a%03d' $((i % areas + 1)))"
    printf 'in/%s\0' "$disk" >>"$dir/all"
    printf 'in/%s.TIC\0' "$name" >>"$dir/tics"
  done
  # Each TIC file carries its file's true Size and Crc, taken in one pass of the CRC-32 tool.
  local -a crcs
  mapfile -t crcs < <(cd "$dir" && xargs -0 -a all "${crc_cmd[@]}" | awk '{ print toupper($1) }')
  ((${#crcs[@]} == n)) || { echo "run.sh: the CRC-32 tool gave ${#crcs[@]} of $n values" >&2; exit 2; }
  local size
  for ((i = 0; i < n; i++)); do
    printf -v name 'B%07d' "$i"
    printf -v tag 'BENCH%03d' $((i % areas + 1))
    disk="$name.$ext"
    [[ $case == lower ]] && disk="${disk,,}"
    # Every file of a set has one size (names of one length, or one archive).
    ((i > 0)) || size=$(stat -c %s "$dir/in/$disk")
    printf 'From 2:5020/1042\r\nTo 2:5023/24\r\nPw SECRET\r\nFile %s.%s\r\nArea %s\r\nDesc Benchmark release %s of the week\r\nLDesc Benchmark release %s\r\nOrigin 1:153/757\r\nSize %s\r\nCrc %s\r\nPath 1:153/757 1578729798 Sat Jan 11 08:03:18 2020 UTC\r\nPath 2:5020/1042 1578730636 Sat Jan 11 08:17:16 2020 UTC\r\nSeenby 2:5023/24\r\n' \
      "$name" "$ext" "${tag,,}" "$name" "$name" "$size" "${crcs[i]}" >"$dir/in/$name.TIC"
  done
}

# gen_big DIR MIB [crc]: one TIC file for one file of MIB MiB; with "crc" the TIC file also
# has the file's Crc line.
gen_big() {
  local dir=$1 mib=$2
  mkdir -p "$dir/in" "$dir/areas/a001" "$dir/ra" "$dir/lists"
  cp "$rafile" "$dir/ra/Rafile.exe"
  printf 'INBOUND\r\nin\r\nKILLTIC\r\nAREA\r\nBENCH001\r\n1\r\nareas/a001\r\n' >"$dir/KoBrim.cfg"
  head -c $((mib * 1024 * 1024)) /dev/urandom >"$dir/in/BIG.BIN"
  printf 'File BIG.BIN\r\nArea BENCH001\r\nDesc One big file\r\n' >"$dir/in/BIG.TIC"
  if [[ ${3:-} == crc ]]; then
    printf 'Crc %s\r\n' "$(crc_of "$dir/in/BIG.BIN")" >>"$dir/in/BIG.TIC"
  fi
  printf 'in/BIG.BIN\0' >"$dir/lists/a001"
  printf 'in/BIG.BIN\0' >"$dir/all"
  printf 'in/BIG.TIC\0' >"$dir/tics"
}

# The CRC-32 tool: crc32 (libarchive-zip-perl) or rhash.
crc_cmd=(crc32)
command -v crc32 >/dev/null || crc_cmd=(rhash --printf='%c\n' --crc32)
# crc_of FILE: the file's CRC-32 in upper-case hexadecimal.
crc_of() { "${crc_cmd[@]}" "$1" | awk '{ print toupper($1) }'; }

if [[ -n $generate ]]; then
  [[ ! -e $generate ]] || { echo "run.sh: $generate exists" >&2; exit 2; }
  gen_set "$generate" "$files" "$gen_areas" "$gen_case" "$gen_kind"
  echo "generated $files TIC files in $generate"
  exit 0
fi

# ---- the commands ----

run_kobrim() {  # DIR [VAR=value...]: KoBrim in DIR with a clean environment
  local dir=$1
  shift
  (cd "$dir" && exec env -i PATH=/usr/bin:/bin LANG=C RA="$dir/ra" "$@" "$kobrim" >out 2>err)
}

run_test_build() {  # DIR [VAR=value...]: the test build of KoBrim, as run_kobrim
  local kobrim=$kobrim_test
  run_kobrim "$@"
}

run_cp_rm() {  # DIR: cp of every file into its area directory, then rm of the sources
  local dir=$1 l
  (
    cd "$dir"
    for l in lists/*; do xargs -0 -a "$l" cp -t "areas/${l##*/}"; done
    xargs -0 -a all rm -f
  )
}

run_cp_rm_tics() {  # DIR: cp + rm as above, then rm of the TIC files
  local dir=$1 l
  (
    cd "$dir"
    for l in lists/*; do xargs -0 -a "$l" cp -t "areas/${l##*/}"; done
    xargs -0 -a all rm -f
    xargs -0 -a tics rm -f
  )
}

run_cp_sync_rm() {  # DIR: cp per area, sync -f of the areas' file system, rm of files and TICs
  local dir=$1 l
  (
    cd "$dir"
    for l in lists/*; do xargs -0 -a "$l" cp -t "areas/${l##*/}"; done
    sync -f areas
    xargs -0 -a all rm -f
    xargs -0 -a tics rm -f
  )
}

run_crc_cp_sync_rm() {  # DIR: the CRC-32 tool on every file, then cp + sync + rm
  local dir=$1
  (cd "$dir" && xargs -0 -a all -n 1 "${crc_cmd[@]}" >/dev/null)
  run_cp_sync_rm "$dir"
}

run_mover() {  # DIR [--no-sync]: the least mover in DIR
  local dir=$1
  shift
  (cd "$dir" && exec "$mover" "$@" >out 2>err)
}

run_floor() {  # DIR: the mission floor (least mover, see scenario 13) in DIR
  (cd "$1" && exec "$mover" --link --threads 8 --utility "$1/ra/Rafile.exe" >out 2>err)
}

run_old() {  # DIR [VAR=value...]: the KoBrim of --old, as run_kobrim
  local kobrim=$old_build/kobrim
  run_kobrim "$@"
}

run_shipped() {  # DIR [VAR=value...]: KoBrim in DIR with the shipped file-base utility
  local dir=$1
  shift
  cp "$shipped" "$dir/ra/Rafile.exe"
  run_kobrim "$dir" "$@"
}

run_cp() {  # DIR: only the cp of every file into its area directory
  local dir=$1 l
  (
    cd "$dir"
    for l in lists/*; do xargs -0 -a "$l" cp -t "areas/${l##*/}"; done
  )
}

run_unzip() {  # DIR: "unzip -v" and "unzip -o -j" of each archive, as KoBrim's lookup does
  local dir=$1 z
  (
    cd "$dir"
    for z in in/*.ZIP; do
      unzip -v "$z" >'Files.$$$'
      unzip -o -j "$z" FILE_ID.DIZ >/dev/null
    done
  )
}

fresh() {  # MASTER: a fresh copy of MASTER at $work/run, flushed to disk
  rm -rf "$work/run"
  cp -a "$1" "$work/run"
  # Areas on another file system (scenario 13): "<directory> <areas>", made empty.
  if [[ -f $1/area_root ]]; then
    local root count
    read -r root count <"$1/area_root"
    rm -rf "$root" && mkdir -p "$root" && (cd "$root" && seq -f 'a%03g' 1 "$count" | xargs mkdir -p)
  fi
  sync
}

median() {  # numbers on stdin -> median
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

fmt_s() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# tics_left DIR: the TIC files left in DIR's inbound.
tics_left() { find "$1/in" -type f -name '*.TIC' | wc -l; }

# check_kobrim DIR N: the run ended with 0, every file is in its area, none is left in the
# inbound (nor a TIC file with KILLTIC), the log holds N imports and the file base N lines.
check_kobrim() {
  local dir=$1 n=$2
  local rc
  rc=$(tail -c 200 "$dir/err" 2>/dev/null || true)
  [[ -z $rc ]] || { echo "kobrim wrote to stderr: $rc" >&2; return 1; }
  local placed left imports based
  placed=$(find "$dir/areas/" -type f | wc -l)
  left=$(find "$dir/in" -type f ! -name '*.TIC' ! -name '.*' | wc -l)
  imports=$(grep -c '^+ Import ' "$dir/kobrim.log" || true)
  based=$(wc -l <"$dir/ra/filebase.txt")
  local stay=0
  grep -q '^COPYONLY' "$dir/KoBrim.cfg" && stay=$n
  local tics=$n
  grep -q '^KILLTIC' "$dir/KoBrim.cfg" && tics=0
  local tleft
  tleft=$(tics_left "$dir")
  if ((placed != n || left != stay || imports != n || based != n || tleft != tics)); then
    echo "kobrim run in $dir: placed $placed, left $left, imports $imports, file base $based, TIC files left $tleft; expected $n" >&2
    return 1
  fi
  # With USEDIZ every list line must carry the archive's description file.
  if grep -q '^USEDIZ' "$dir/KoBrim.cfg"; then
    local diz
    diz=$(grep -c 'KoBrim benchmark archive A file echo release' "$dir/ra/filebase.txt" || true)
    ((diz == n)) || { echo "kobrim run in $dir: $diz of $n descriptions from FILE_ID.DIZ" >&2; return 1; }
  fi
}

# check_shipped DIR N: as check_kobrim, for a run with the shipped utility: N files in the
# areas besides their FILES.BBS, N entries in the FILES.BBS files, nothing left in the inbound.
check_shipped() {
  local dir=$1 n=$2 placed entries left
  [[ ! -s $dir/err ]] || { echo "kobrim wrote to stderr: $(head -c 200 "$dir/err")" >&2; return 1; }
  placed=$(find "$dir/areas/" -type f ! -iname FILES.BBS | wc -l)
  entries=$(cat "$dir"/areas/*/FILES.BBS 2>/dev/null | grep -c '^B[0-9]' || true)
  left=$(find "$dir/in" -type f ! -name '.*' | wc -l)
  if ((placed != n || entries != n || left != 0)); then
    echo "kobrim (shipped utility) in $dir: placed $placed, FILES.BBS entries $entries, left $left; expected $n" >&2
    return 1
  fi
}

# check_cp_rm DIR N [TICS]: N files placed, none left, TICS TIC files left (default any).
check_cp_rm() {
  local dir=$1 n=$2 placed left tleft
  placed=$(find "$dir/areas/" -type f | wc -l)
  left=$(find "$dir/in" -type f ! -name '*.TIC' ! -name '.*' | wc -l)
  tleft=$(tics_left "$dir")
  if ((placed != n || left != 0)) || [[ -n ${3:-} && $tleft != "$3" ]]; then
    echo "baseline in $dir: placed $placed, left $left, TIC files left $tleft" >&2
    return 1
  fi
}

# check_mover DIR N: as check_cp_rm with no TIC file left, and N list lines and log lines.
check_mover() {
  local dir=$1 n=$2 lines imports
  [[ ! -s $dir/err ]] || { echo "least mover wrote to stderr: $(head -c 200 "$dir/err")" >&2; return 1; }
  check_cp_rm "$dir" "$n" 0 || return 1
  lines=$(cat "$dir"/BENCH* | wc -l)
  imports=$(grep -c '^+ Import ' "$dir/kobrim.log" || true)
  ((lines == n && imports == n)) || { echo "least mover in $dir: $lines list lines, $imports log lines" >&2; return 1; }
}

# measure ENTRY...: each ENTRY is "LABEL|MASTER|N|COMMAND". Every run of a COMMAND gets a fresh
# copy of its MASTER; the commands alternate, their order turning round every run. The first
# run of each is checked. Sets MED[LABEL] to the median time in microseconds.
declare -A MED RUNS
measure() {
  local -a labels=() masters=() counts=() cmds=()
  local entry rest
  for entry in "$@"; do
    labels+=("${entry%%|*}")
    rest=${entry#*|}
    masters+=("${rest%%|*}")
    rest=${rest#*|}
    counts+=("${rest%%|*}")
    cmds+=("${rest#*|}")
  done
  local -A times=()
  local r k idx t0 t1 m=${#labels[@]}
  for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < m; k++)); do
      if ((r % 2)); then idx=$((m - 1 - k)); else idx=$k; fi
      fresh "${masters[idx]}"
      t0=$EPOCHREALTIME
      eval "${cmds[idx]}"
      t1=$EPOCHREALTIME
      times[${labels[idx]}]+="$((${t1/./} - ${t0/./})) "
      if ((r == 0)); then
        case ${cmds[idx]} in
          run_kobrim_nothing* | run_old_nothing*) check_floor_kobrim "$work/run" ;;
          run_kobrim*) check_kobrim "$work/run" "${counts[idx]}" ;;
          run_shipped*) check_shipped "$work/run" "${counts[idx]}" ;;
          run_cp_rm_tics* | run_cp_sync_rm* | run_crc*) check_cp_rm "$work/run" "${counts[idx]}" 0 ;;
          run_cp_rm*) check_cp_rm "$work/run" "${counts[idx]}" ;;
          run_mover*) check_mover "$work/run" "${counts[idx]}" ;;
          run_floor*) check_mover "$work/run" "${counts[idx]}" ;;
        esac
      fi
    done
  done
  for k in "${labels[@]}"; do
    MED[$k]=$(tr ' ' '\n' <<<"${times[$k]}" | grep . | median)
    RUNS[$k]=${times[$k]}
  done
}

# pratio A B: the median over the runs of A's time / B's time in the same run. The two ran
# next to each other, so this follows the machine's drift less than a ratio of medians.
pratio() {
  paste -d' ' <(tr ' ' '\n' <<<"${RUNS[$1]}" | grep .) <(tr ' ' '\n' <<<"${RUNS[$2]}" | grep .) |
    awk '{ print $1 / $2 }' | median | awk '{ printf "%.2f", $1 }'
}

line() { printf '%-44s %s\n' "$1" "$2"; }

verdict() {  # VALUE GOAL -> "ok" or "MISSED"
  awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "ok" : "MISSED" }'
}

echo "KoBrim benchmarks  $(date -u '+%Y-%m-%d %H:%M UTC')  $(nproc) cores  $(uname -sr)"
echo "commit $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')  runs $runs  data in $work"
echo

# ---- scenarios 1 and 2 ----

if want 1 || want 2; then
  gen_set "$work/s1" "$files" 20 upper
  # KOBRIM_SYNC=none (a switch of the test build) leaves out the flush before the deletes
  # (syncfs per batch of files): what the durability costs.
  entries=("kobrim|$work/s1|$files|run_kobrim \$work/run" "cp+rm|$work/s1|$files|run_cp_rm \$work/run"
    "kobrim-nosync|$work/s1|$files|run_test_build \$work/run KOBRIM_SYNC=none"
    "cp+rm+tics|$work/s1|$files|run_cp_rm_tics \$work/run"
    "cp+sync+rm|$work/s1|$files|run_cp_sync_rm \$work/run")
  if want 2; then
    gen_set "$work/s2" "$files" 20 lower
    # Both KoBrim runs and the baseline alternate in one loop, so both ratios are side by side.
    entries+=("kobrim-s2|$work/s2|$files|run_kobrim \$work/run")
  fi
  # KoBrim with COPYONLY and without KILLTIC against cp alone: the same work without the
  # deletions, which on some file systems cost more than all the rest (see bench/RESULTS.md).
  cp -a "$work/s1" "$work/s1c"
  sed -i '/^KILLTIC/d' "$work/s1c/KoBrim.cfg"
  printf 'COPYONLY\r\n' >>"$work/s1c/KoBrim.cfg"
  entries+=("kobrim-copyonly|$work/s1c|$files|run_kobrim \$work/run" "cp|$work/s1c|$files|run_cp \$work/run")
  measure "${entries[@]}"
  echo "== Scenario 1: $files TIC files, 4 KiB files, 20 areas, log on, USEDIZ off"
  line "kobrim" "$(fmt_s "${MED[kobrim]}") s"
  line "cp + rm" "$(fmt_s "${MED[cp+rm]}") s"
  r=$(pratio kobrim cp+rm)
  line "ratio kobrim / cp+rm (goal <= 1.20)" "$r  $(verdict "$r" 1.20)"
  line "kobrim without the flush (KOBRIM_SYNC=none)" "$(fmt_s "${MED[kobrim-nosync]}") s  ratio kobrim / this $(pratio kobrim kobrim-nosync)"
  line "cp + rm + TICs" "$(fmt_s "${MED[cp+rm+tics]}") s  ratio to cp + rm $(pratio cp+rm+tics cp+rm)"
  line "cp + sync + rm (files and TICs)" "$(fmt_s "${MED[cp+sync+rm]}") s  ratio to cp + rm $(pratio cp+sync+rm cp+rm)"
  line "ratio kobrim / cp+rm+TICs" "$(pratio kobrim cp+rm+tics)"
  line "ratio kobrim / cp+sync+rm" "$(pratio kobrim cp+sync+rm)"
  line "kobrim with COPYONLY, no KILLTIC" "$(fmt_s "${MED[kobrim-copyonly]}") s"
  line "cp alone" "$(fmt_s "${MED[cp]}") s"
  line "ratio kobrim COPYONLY / cp" "$(pratio kobrim-copyonly cp)"
  if want 2; then
    echo
    echo "== Scenario 2: as 1, the TIC files name their files in upper case, lower case on disk"
    line "kobrim" "$(fmt_s "${MED[kobrim-s2]}") s"
    r=$(pratio kobrim-s2 kobrim)
    line "ratio scenario 2 / scenario 1 (goal <= 1.05)" "$r  $(verdict "$r" 1.05)"
    line "ratio kobrim / cp+rm" "$(pratio kobrim-s2 cp+rm)"
    line "ratio kobrim / cp+sync+rm" "$(pratio kobrim-s2 cp+sync+rm)"
  fi
  rm -rf "$work/s1" "$work/s1c" "$work/s2" "$work/run"
  echo
fi

# ---- scenario 3 ----

if want 3; then
  gen_big "$work/s3" "$big_mib"
  gen_big "$work/s3c" "$big_mib" crc
  measure "kobrim|$work/s3|1|run_kobrim \$work/run" \
    "kobrim-blocks|$work/s3|1|run_kobrim \$work/run KOBRIM_COPY=blocks" \
    "cp+rm|$work/s3|1|run_cp_rm \$work/run" \
    "cp+sync+rm|$work/s3|1|run_cp_sync_rm \$work/run" \
    "kobrim-crc|$work/s3c|1|run_kobrim \$work/run" \
    "crc+cp+sync+rm|$work/s3c|1|run_crc_cp_sync_rm \$work/run"
  echo "== Scenario 3: one $big_mib MiB file"
  line "kobrim (kernel copy)" "$(fmt_s "${MED[kobrim]}") s"
  line "kobrim KOBRIM_COPY=blocks (8192 bytes)" "$(fmt_s "${MED[kobrim-blocks]}") s"
  line "cp + rm" "$(fmt_s "${MED[cp+rm]}") s"
  line "cp + sync + rm" "$(fmt_s "${MED[cp+sync+rm]}") s"
  r=$(pratio kobrim cp+rm)
  line "ratio kobrim / cp+rm (goal <= 1.20)" "$r  $(verdict "$r" 1.20)"
  r=$(pratio kobrim cp+sync+rm)
  line "ratio kobrim / cp+sync+rm (goal <= 1.05)" "$r  $(verdict "$r" 1.05)"
  r=$(pratio kobrim-blocks cp+rm)
  line "ratio kobrim blocks / cp+rm (goal <= 1.20)" "$r  $(verdict "$r" 1.20)"
  line "kobrim, TIC file with a Crc line" "$(fmt_s "${MED[kobrim-crc]}") s"
  line "ratio kobrim Crc / cp+rm" "$(pratio kobrim-crc cp+rm)"
  line "ratio kobrim Crc / kobrim" "$(pratio kobrim-crc kobrim)"
  line "${crc_cmd[0]} + cp + sync + rm" "$(fmt_s "${MED[crc+cp+sync+rm]}") s"
  r=$(pratio kobrim-crc crc+cp+sync+rm)
  line "ratio kobrim Crc / ${crc_cmd[0]}+cp+sync+rm (goal <= 1.10)" "$r  $(verdict "$r" 1.10)"
  rm -rf "$work/s3" "$work/s3c" "$work/run"
  echo
fi

# ---- scenario 4 ----

if want 4; then
  for tool in zip unzip; do
    command -v "$tool" >/dev/null || { echo "run.sh: scenario 4 needs $tool" >&2; exit 2; }
  done
  [[ -x $build/adapters/pkunzip.exe ]] || { echo "run.sh: $build/adapters/pkunzip.exe is missing" >&2; exit 2; }
  gen_set "$work/s4" "$zip_files" 20 upper zip
  measure "kobrim|$work/s4|$zip_files|run_kobrim \$work/run" "unzip|$work/s4|$zip_files|run_unzip \$work/run"
  echo "== Scenario 4: $zip_files TIC files, USEDIZ, ZIP archives through the pkunzip adapter"
  line "kobrim" "$(fmt_s "${MED[kobrim]}") s"
  line "unzip -v + unzip -o -j per archive" "$(fmt_s "${MED[unzip]}") s"
  r=$(pratio kobrim unzip)
  line "ratio kobrim / unzip (goal <= 1.5)" "$r  $(verdict "$r" 1.5)"
  # The adapter stands between KoBrim and unzip: what one more program start costs here, set
  # against a program that only starts unzip and waits (the least any adapter does).
  spawn="$work/spawn_cost"
  if c++ -O2 -static -o "$spawn" "$here/spawn_cost.cc" 2>/dev/null ||
    c++ -O2 -o "$spawn" "$here/spawn_cost.cc" 2>/dev/null; then
    z=$(find "$work/s4/in" -name '*.ZIP' -print -quit)
    u=$(command -v unzip)
    adapter="$build/adapters/pkunzip.exe"
    mkdir -p "$work/x"
    per_call() { (cd "$work/x" && "$spawn" 300 "$@"); }
    line "one listing: unzip, relay + unzip, adapter" \
      "$(per_call "$u" -v "$z") / $(per_call "$spawn" --relay "$u" -v "$z") / $(per_call "$adapter" -v "$z") us"
    line "one extraction: unzip, relay + unzip, adapter" \
      "$(per_call "$u" -o -j "$z" FILE_ID.DIZ) / $(per_call "$spawn" --relay "$u" -o -j "$z" FILE_ID.DIZ) / $(per_call "$adapter" /o "$z" FILE_ID.DIZ) us"
    rm -rf "$work/x"
  fi
  rm -rf "$work/s4" "$work/run"
  echo
fi

# ---- scenario 5 ----

if want 5; then
  echo "== Scenario 5: scaling (time per TIC file)"
  declare -A per_tic total
  for n in $scale_sizes; do
    gen_set "$work/s5" "$n" 20 upper
    measure "kobrim|$work/s5|$n|run_kobrim \$work/run" "cp+rm|$work/s5|$n|run_cp_rm_tics \$work/run"
    per_tic[$n]=$(awk -v t="${MED[kobrim]}" -v n="$n" 'BEGIN { printf "%.1f", t / n }')
    total[$n]=${MED[kobrim]}
    line "$n TIC files, 20 areas: kobrim" \
      "$(fmt_s "${MED[kobrim]}") s  ${per_tic[$n]} us/TIC  cp+rm+TICs $(fmt_s "${MED[cp+rm]}") s  ratio $(pratio kobrim cp+rm)"
    rm -rf "$work/s5" "$work/run"
  done
  lo=$(printf '%s\n' "${per_tic[@]}" | sort -n | head -1)
  hi=$(printf '%s\n' "${per_tic[@]}" | sort -n | tail -1)
  r=$(ratio "$hi" "$lo")
  line "largest / smallest time per TIC (goal <= 1.15)" "$r  $(verdict "$r" 1.15)"
  # What each further TIC file costs, without the run's fixed part (start, one file-base
  # import per area).
  prev=
  for n in $scale_sizes; do
    if [[ -n $prev ]]; then
      line "  each TIC file from $prev to $n" \
        "$(awk -v a="${total[$n]}" -v b="${total[$prev]}" -v n="$n" -v p="$prev" 'BEGIN { printf "%.1f us", (a - b) / (n - p) }')"
    fi
    prev=$n
  done
  # The area runs are measured together with a 20-area run of the same size.
  gen_set "$work/s5a20" "$files" 20 upper
  gen_set "$work/s5a1" "$files" 1 upper
  gen_set "$work/s5a100" "$files" 100 upper
  measure "kobrim-20|$work/s5a20|$files|run_kobrim \$work/run" \
    "kobrim-1|$work/s5a1|$files|run_kobrim \$work/run" \
    "kobrim-100|$work/s5a100|$files|run_kobrim \$work/run" \
    "cp+rm-20|$work/s5a20|$files|run_cp_rm_tics \$work/run" \
    "cp+rm-1|$work/s5a1|$files|run_cp_rm_tics \$work/run" \
    "cp+rm-100|$work/s5a100|$files|run_cp_rm_tics \$work/run"
  line "$files TIC files, 20 areas: kobrim" \
    "$(fmt_s "${MED[kobrim-20]}") s  cp+rm+TICs $(fmt_s "${MED[cp+rm-20]}") s  ratio $(pratio kobrim-20 cp+rm-20)"
  for a in 1 100; do
    r=$(pratio "kobrim-$a" kobrim-20)
    line "$files TIC files, $a area(s): kobrim" \
      "$(fmt_s "${MED[kobrim-$a]}") s  cp+rm+TICs $(fmt_s "${MED[cp+rm-$a]}") s  ratio $(pratio "kobrim-$a" "cp+rm-$a")"
    line "  against 20 areas (goal <= 1.10)" "$r  $(verdict "$r" 1.10)"
  done
  # Each area used costs one start of the file-base utility at the end of the run (and its
  # delete of the list file): a fixed part that weighs more the fewer TIC files there are.
  line "  each area beyond 20 (100 against 20)" \
    "$(awk -v a="${MED[kobrim-100]}" -v b="${MED[kobrim-20]}" 'BEGIN { printf "%.0f us", (a - b) / 80 }')"
  # What one import costs: the stand-in file-base utility on a list file of one line.
  mkdir -p "$work/imp/ra"
  cp "$rafile" "$work/imp/ra/Rafile.exe"
  imp_t0=$EPOCHREALTIME
  for ((i = 0; i < 50; i++)); do
    printf 'X.BIN one line\r\n' >"$work/imp/BENCH001"
    (cd "$work/imp" && exec ra/Rafile.exe import 1 BENCH001 /USysop /ERASE)
  done
  imp_t1=$EPOCHREALTIME
  line "  one file-base import (stand-in, mean of 50)" \
    "$(( (${imp_t1/./} - ${imp_t0/./}) / 50 )) us"
  rm -rf "$work/imp"
  rm -rf "$work/s5a20" "$work/s5a1" "$work/s5a100" "$work/run"
  echo
fi

# ---- scenario 6 ----

# peak_heap DIR [VAR=value...]: the peak of the heap (requested bytes plus the allocator's own
# bytes) over a massif run of KoBrim in DIR, in bytes.
peak_heap() {
  local dir=$1
  shift
  (cd "$dir" && env -i PATH=/usr/bin:/bin LANG=C RA="$dir/ra" "$@" \
    valgrind --tool=massif --peak-inaccuracy=0 --massif-out-file="$dir/massif.out" \
    --log-file="$dir/valgrind.log" \
    "$kobrim" >out 2>err)
  awk -F= '/^mem_heap_B=/ { h = $2 } /^mem_heap_extra_B=/ { if (h + $2 > m) m = h + $2 } END { print m }' \
    "$dir/massif.out"
}

# peak_rss DIR [VAR=value...]: the maximum resident set of a KoBrim run in DIR, in KiB.
peak_rss() {
  local dir=$1
  shift
  (cd "$dir" && env -i PATH=/usr/bin:/bin LANG=C RA="$dir/ra" "$@" \
    /usr/bin/time -f '%M' -o "$dir/rss" "$kobrim" >out 2>err)
  cat "$dir/rss"
}

if want 6; then
  echo "== Scenario 6: peak memory"
  for tool in /usr/bin/time valgrind; do
    command -v "$tool" >/dev/null || { echo "run.sh: scenario 6 needs $tool" >&2; exit 2; }
  done
  gen_set "$work/m1" 1 20 upper
  gen_set "$work/m1k" 1000 20 upper
  gen_set "$work/m10k" "$files" 20 upper
  gen_big "$work/mbig" "$big_mib"
  fresh "$work/m1"; rss1=$(peak_rss "$work/run"); heap1=$(peak_heap "$work/run")
  fresh "$work/m1k"; heap1k=$(peak_heap "$work/run")
  fresh "$work/m10k"; rss10k=$(peak_rss "$work/run")
  fresh "$work/m10k"; heap10k=$(peak_heap "$work/run")
  check_kobrim "$work/run" "$files"
  fresh "$work/mbig"; rssbig=$(peak_rss "$work/run")
  fresh "$work/mbig"; rssblk=$(peak_rss "$work/run" KOBRIM_COPY=blocks)
  fresh "$work/mbig"; heapbig=$(peak_heap "$work/run")
  fresh "$work/mbig"; heapblk=$(peak_heap "$work/run" KOBRIM_COPY=blocks)
  line "max RSS, 1 TIC file" "$rss1 KiB"
  line "max RSS, $files TIC files" "$rss10k KiB  ($(printf '%+d' $((rss10k - rss1))) KiB)"
  d=$((rssbig - rss1))
  line "max RSS, one $big_mib MiB file" "$rssbig KiB  ($(printf '%+d' "$d") KiB; goal <= +1024)  $(verdict "$d" 1024)"
  d=$((rssblk - rss1))
  line "max RSS, one $big_mib MiB file, blocks" "$rssblk KiB  ($(printf '%+d' "$d") KiB; goal <= +1024)  $(verdict "$d" 1024)"
  line "peak heap, 1 TIC file" "$heap1 B"
  if ((files != 1000)); then
    line "peak heap, 1000 TIC files" "$heap1k B  ($(awk -v a="$heap1k" -v b="$heap1" 'BEGIN { printf "%.1f", (a - b) / 999 }') B per TIC)"
  fi
  per=$(awk -v a="$heap10k" -v b="$heap1" -v n="$files" 'BEGIN { printf "%.1f", (a - b) / (n - 1) }')
  line "peak heap, $files TIC files" "$heap10k B  ($per B per TIC; goal <= 64)  $(verdict "$per" 64)"
  line "peak heap, one $big_mib MiB file" "$heapbig B  ($(printf '%+d' $((heapbig - heap1))) B)"
  line "peak heap, one $big_mib MiB file, blocks" "$heapblk B  ($(printf '%+d' $((heapblk - heap1))) B)"
  rm -rf "$work/m1" "$work/m1k" "$work/m10k" "$work/mbig" "$work/run"
  echo
fi

# ---- scenario 7 ----

if want 7; then
  echo "== Scenario 7: against the least a durable mover does (one syncfs before the deletes)"
  for shape in "$files 20" "$mover_big 20" "$files 1" "$files 100"; do
    read -r n a <<<"$shape"
    gen_set "$work/s7" "$n" "$a" upper
    measure "kobrim|$work/s7|$n|run_kobrim \$work/run" \
      "mover|$work/s7|$n|run_mover \$work/run" \
      "mover-nosync|$work/s7|$n|run_mover \$work/run --no-sync" \
      "cp+sync+rm|$work/s7|$n|run_cp_sync_rm \$work/run" \
      "cp+rm+tics|$work/s7|$n|run_cp_rm_tics \$work/run"
    line "$n TIC files, $a area(s): kobrim" "$(fmt_s "${MED[kobrim]}") s"
    line "  least mover / without its syncfs" "$(fmt_s "${MED[mover]}") s / $(fmt_s "${MED[mover-nosync]}") s"
    line "  cp + sync + rm / cp + rm + TICs" "$(fmt_s "${MED[cp+sync+rm]}") s / $(fmt_s "${MED[cp+rm+tics]}") s"
    r=$(pratio kobrim mover)
    line "  ratio kobrim / least mover (goal <= 1.10)" "$r  $(verdict "$r" 1.10)"
    line "  ratio kobrim / cp+sync+rm" "$(pratio kobrim cp+sync+rm)"
    line "  ratio least mover / cp+sync+rm" "$(pratio mover cp+sync+rm)"
    line "  ratio kobrim / cp+rm+TICs" "$(pratio kobrim cp+rm+tics)"
    rm -rf "$work/s7" "$work/run"
  done
  echo
fi

# ---- scenario 8 ----

# calls FILE: the number of system calls in the strace -c summary FILE.
calls() { awk '/^-/ { d++; next } d == 1 && $NF != "total" { n += $4 } END { print n + 0 }' "$1"; }
# per_tic COUNT N: COUNT / N with one decimal.
per_tic() { awk -v c="$1" -v n="$2" 'BEGIN { printf "%.1f", c / n }'; }
# own_calls TRACE: from a full trace of strace -f (one line per call, the process or thread id
# first), the calls of the first process and of the threads it and they started, not those of
# the programs it ran, as "total name count name count ...".
own_calls() {
  awk 'FNR == NR {
      if (FNR == 1) main = $1
      # A thread: made with CLONE_THREAD by the process or one of its threads; its id is the
      # value of the clone, on the same line or on the line that resumes it.
      if ($2 ~ /^clone/ && $0 ~ /CLONE_THREAD/) {
        if ($0 ~ /<unfinished/) pending[$1] = 1
        else if (match($0, /= [0-9]+$/)) child[substr($0, RSTART + 2)] = $1
      } else if (($1 in pending) && $0 ~ /<\.\.\. clone3? resumed>/ && match($0, /= [0-9]+$/)) {
        child[substr($0, RSTART + 2)] = $1
        delete pending[$1]
      }
      next
    }
    FNR == 1 { own[main] = 1; for (t in child) if (child[t] == main) own[t] = 1
      # threads of threads
      for (pass = 0; pass < 4; pass++) for (t in child) if (child[t] in own) own[t] = 1 }
    ($1 in own) && $2 !~ /^(\+\+\+|---|<\.\.\.)/ {
      name = $2; sub(/\(.*/, "", name); n[name]++; total++
    }
    END { printf "%d", total; for (c in n) printf " %s %d", c, n[c]; print "" }' "$1" "$1"
}

if want 8; then
  command -v strace >/dev/null || { echo "run.sh: scenario 8 needs strace" >&2; exit 2; }
  echo "== Scenario 8: system calls per TIC file (strace -f -c; $files TIC files, 20 areas)"
  gen_set "$work/s8" "$files" 20 upper
  st="$work/strace"
  mkdir -p "$st"
  fresh "$work/s8"
  (cd "$work/run" && env -i PATH=/usr/bin:/bin LANG=C RA="$work/run/ra" \
    strace -f -c -o "$st/kobrim" "$kobrim" >out 2>err)
  check_kobrim "$work/run" "$files"
  fresh "$work/s8"
  # KoBrim alone: its own calls and its threads', not those of the programs it runs.
  (cd "$work/run" && env -i PATH=/usr/bin:/bin LANG=C RA="$work/run/ra" \
    strace -f -qq -o "$st/alone.trace" "$kobrim" >out 2>err)
  own_calls "$st/alone.trace" >"$st/alone"
  fresh "$work/s8"
  (cd "$work/run" && strace -f -c -o "$st/mover" "$mover" >out 2>err)
  check_mover "$work/run" "$files"
  fresh "$work/s8"
  (cd "$work/run" && strace -f -c -o "$st/link" "$mover" --link >out 2>err)
  check_mover "$work/run" "$files"
  fresh "$work/s8"
  # shellcheck disable=SC2016
  strace -f -c -o "$st/cp" bash -c 'cd "$1" && for l in lists/*; do xargs -0 -a "$l" cp -t "areas/${l##*/}"; done
    xargs -0 -a all rm -f && xargs -0 -a tics rm -f' _ "$work/run"
  check_cp_rm "$work/run" "$files" 0
  line "kobrim (with the file-base utility)" "$(per_tic "$(calls "$st/kobrim")" "$files")"
  alone=$(cut -d' ' -f1 "$st/alone")
  line "kobrim alone, with its threads (goal <= 14)" \
    "$(per_tic "$alone" "$files")  $(verdict "$(per_tic "$alone" "$files")" 14)"
  line "least mover" "$(per_tic "$(calls "$st/mover")" "$files")"
  line "link mover" "$(per_tic "$(calls "$st/link")" "$files")"
  line "cp + rm + TICs" "$(per_tic "$(calls "$st/cp")" "$files")"
  # KoBrim's calls by name, per TIC file, the ones made at least once in 20 TIC files.
  line "kobrim alone, by call" \
    "$(awk -v n="$files" '{ for (i = 2; i < NF; i += 2) if ($(i + 1) / n >= 0.05)
        printf "%s %.1f, ", $i, $(i + 1) / n }' "$st/alone" | sed 's/, $//')"
  rm -rf "$work/s8" "$work/run" "$st"
  echo
fi

# ---- scenario 9 ----

# check_replaces DIR N: KoBrim's run in DIR placed N files, left no TIC file, and its
# log holds N imports (the area's old files are not counted).
check_replaces() {
  local dir=$1 n=$2 imports tleft
  [[ ! -s $dir/err ]] || { echo "kobrim wrote to stderr: $(head -c 200 "$dir/err")" >&2; return 1; }
  imports=$(grep -c '^+ Import ' "$dir/kobrim.log" || true)
  tleft=$(tics_left "$dir")
  ((imports == n && tleft == 0)) || { echo "kobrim run in $dir: $imports imports, $tleft TIC files left; expected $n" >&2; return 1; }
}

if want 9; then
  echo "== Scenario 9: $replace_tics TIC files with Replaces lines, one area holding $area_files files"
  gen_set "$work/s9" "$replace_tics" 1 upper
  # The area's old files: names that the patterns below can match, none of a delivered file.
  (cd "$work/s9/areas/a001" && seq -f 'OLD%05g.ZIP' 0 $((area_files - 1)) | xargs touch)
  declare -A s9_value=([none]="" [nomatch]="GONE*.ZIP" [missing]="GONE0001.ZIP"
    [pattern]="OLD0*.ZIP" [name]="OLD00001.ZIP")
  entries=()
  for v in none nomatch missing pattern name; do
    cp -a "$work/s9" "$work/s9-$v"
    if [[ -n ${s9_value[$v]} ]]; then
      for t in "$work/s9-$v"/in/*.TIC; do printf 'Replaces %s\r\n' "${s9_value[$v]}" >>"$t"; done
    fi
    entries+=("replaces-$v|$work/s9-$v|$replace_tics|replace_kobrim \$work/run")
  done
  rm -rf "$work/s9"
  replace_kobrim() { run_kobrim "$@"; }
  measure "${entries[@]}"
  for v in none nomatch missing pattern name; do
    fresh "$work/s9-$v"
    run_kobrim "$work/run"
    check_replaces "$work/run" "$replace_tics"
  done
  line "kobrim, no Replaces lines" "$(fmt_s "${MED[replaces-none]}") s"
  line "  Replaces GONE*.ZIP (matches nothing)" "$(fmt_s "${MED[replaces-nomatch]}") s  ratio $(pratio replaces-nomatch replaces-none)"
  line "  Replaces GONE0001.ZIP (not there)" "$(fmt_s "${MED[replaces-missing]}") s  ratio $(pratio replaces-missing replaces-none)"
  line "  Replaces OLD0*.ZIP (matches; kill runs)" "$(fmt_s "${MED[replaces-pattern]}") s  ratio $(pratio replaces-pattern replaces-none)"
  line "  Replaces OLD00001.ZIP (there; kill runs)" "$(fmt_s "${MED[replaces-name]}") s  ratio $(pratio replaces-name replaces-none)"
  d=$(awk -v a="${MED[replaces-nomatch]}" -v b="${MED[replaces-none]}" 'BEGIN { printf "%.3f", (a - b) / 1e6 }')
  line "  existence tests of a pattern (goal < 1 s)" "$d s  $(verdict "$d" 1)"
  rm -rf "$work"/s9-* "$work/run"
  echo
fi

# ---- scenario 10 ----

if want 10; then
  echo "== Scenario 10: $files TIC files with and without Size and Crc lines, 20 areas"
  gen_set "$work/s10" "$files" 20 upper
  cp -a "$work/s10" "$work/s10n"
  sed -i '/^Size /d; /^Crc /d' "$work/s10n"/in/*.TIC
  measure "kobrim-crc|$work/s10|$files|run_kobrim \$work/run" \
    "kobrim-nocrc|$work/s10n|$files|run_kobrim \$work/run"
  line "kobrim, Size and Crc lines" "$(fmt_s "${MED[kobrim-crc]}") s"
  line "kobrim, neither" "$(fmt_s "${MED[kobrim-nocrc]}") s"
  line "ratio with / without" "$(pratio kobrim-crc kobrim-nocrc)"
  rm -rf "$work/s10" "$work/s10n" "$work/run"
  echo
fi

# ---- scenario 11 ----

if want 11; then
  echo "== Scenario 11: placement by link (inbound and areas on one file system)"
  gen_big "$work/s11b" "$big_mib"
  measure "kobrim|$work/s11b|1|run_kobrim \$work/run" \
    "kobrim-kernel|$work/s11b|1|run_kobrim \$work/run KOBRIM_COPY=kernel" \
    "cp+sync+rm|$work/s11b|1|run_cp_sync_rm \$work/run" \
    "link|$work/s11b|1|run_mover \$work/run --link"
  line "one $big_mib MiB file: kobrim (link)" "$(fmt_s "${MED[kobrim]}") s"
  line "  kobrim KOBRIM_COPY=kernel (the copy)" "$(fmt_s "${MED[kobrim-kernel]}") s"
  line "  cp + sync + rm / link mover" "$(fmt_s "${MED[cp+sync+rm]}") s / $(fmt_s "${MED[link]}") s"
  r=$(pratio kobrim cp+sync+rm)
  line "  ratio kobrim / cp+sync+rm (goal <= 0.05)" "$r  $(verdict "$r" 0.05)"
  line "  ratio kobrim / link mover" "$(pratio kobrim link)"
  rm -rf "$work/s11b" "$work/run"
  ((big_only)) || for shape in "$files 20 1.10" "$files 1 1.10" "$files $link_areas 1.25" "$((files / 10)) 20 1.10"; do
    read -r n a goal <<<"$shape"
    gen_set "$work/s11" "$n" "$a" upper
    measure "kobrim|$work/s11|$n|run_kobrim \$work/run" \
      "kobrim-shipped|$work/s11|$n|run_shipped \$work/run" \
      "link|$work/s11|$n|run_mover \$work/run --link" \
      "mover|$work/s11|$n|run_mover \$work/run"
    line "$n TIC files, $a area(s): kobrim (stand-in utility)" "$(fmt_s "${MED[kobrim]}") s"
    line "  kobrim with the shipped utility" "$(fmt_s "${MED[kobrim-shipped]}") s"
    line "  link mover / least mover (copies)" "$(fmt_s "${MED[link]}") s / $(fmt_s "${MED[mover]}") s"
    r=$(pratio kobrim link)
    line "  ratio kobrim / link mover (goal <= $goal)" "$r  $(verdict "$r" "$goal")"
    r=$(pratio kobrim-shipped link)
    line "  ratio kobrim shipped / link mover (goal <= 1.25)" "$r  $(verdict "$r" 1.25)"
    line "  ratio kobrim / least mover (copies)" "$(pratio kobrim mover)"
    rm -rf "$work/s11" "$work/run"
  done
  # The copies that stay copies, against the placement before the link: KOBRIM_COPY=kernel is
  # it exactly (no link, no clone tried).
  ((big_only)) || {
  gen_set "$work/s11c" "$files" 20 upper
  cp -a "$work/s11c" "$work/s11o"
  printf 'COPYONLY\r\n' >>"$work/s11o/KoBrim.cfg"
  entries=("kobrim|$work/s11c|$files|run_kobrim \$work/run"
    "kobrim-kernel|$work/s11c|$files|run_kobrim \$work/run KOBRIM_COPY=kernel"
    "copyonly|$work/s11o|$files|run_kobrim \$work/run"
    "copyonly-kernel|$work/s11o|$files|run_kobrim \$work/run KOBRIM_COPY=kernel")
  shm=
  if [[ -d /dev/shm && $(stat -c %d /dev/shm) != $(stat -c %d "$work") ]]; then
    shm=$(mktemp -d /dev/shm/kobrim-bench.XXXXXX)
    cp -a "$work/s11c" "$work/s11x"
    # The areas on /dev/shm: each run's fresh copy gets empty area directories there.
    sed -i "s|areas/a|$shm/a|" "$work/s11x/KoBrim.cfg"
    run_across() {
      rm -rf "${shm:?}"/*
      (cd "$shm" && seq -f 'a%03g' 1 20 | xargs mkdir -p)
      run_kobrim "$@"
    }
    entries+=("across|$work/s11x|$files|run_across \$work/run"
      "across-kernel|$work/s11x|$files|run_across \$work/run KOBRIM_COPY=kernel")
  fi
  measure "${entries[@]}"
  line "$files TIC files, 20 areas: kobrim (link)" "$(fmt_s "${MED[kobrim]}") s"
  line "  KOBRIM_COPY=kernel (the copy, as before the link)" "$(fmt_s "${MED[kobrim-kernel]}") s  ratio link / copy $(pratio kobrim kobrim-kernel)"
  line "  COPYONLY / COPYONLY with KOBRIM_COPY=kernel" "$(fmt_s "${MED[copyonly]}") s / $(fmt_s "${MED[copyonly-kernel]}") s  ratio $(pratio copyonly copyonly-kernel)"
  if [[ -n $shm ]]; then
    line "  areas on /dev/shm / with KOBRIM_COPY=kernel" "$(fmt_s "${MED[across]}") s / $(fmt_s "${MED[across-kernel]}") s  ratio $(pratio across across-kernel)"
    rm -rf "$shm"
  fi
  rm -rf "$work/s11c" "$work/s11o" "$work/s11x" "$work/run"
  }
  echo
fi

# ---- scenario 12 ----

if want 12; then
  echo "== Scenario 12: the fixed costs (scenario 11's small run and many areas)"
  for shape in "$((files / 10)) 20 1.10" "$files $link_areas 1.25"; do
    read -r n a goal <<<"$shape"
    gen_set "$work/s12" "$n" "$a" upper
    measure "kobrim|$work/s12|$n|run_kobrim \$work/run" \
      "kobrim-shipped|$work/s12|$n|run_shipped \$work/run" \
      "link|$work/s12|$n|run_mover \$work/run --link"
    line "$n TIC files, $a area(s): kobrim (stand-in utility)" "$(fmt_s "${MED[kobrim]}") s"
    line "  kobrim with the shipped utility" "$(fmt_s "${MED[kobrim-shipped]}") s"
    line "  link mover" "$(fmt_s "${MED[link]}") s"
    r=$(pratio kobrim link)
    line "  ratio kobrim / link mover (goal <= $goal)" "$r  $(verdict "$r" "$goal")"
    r=$(pratio kobrim-shipped link)
    line "  ratio kobrim shipped / link mover (goal <= 1.25)" "$r  $(verdict "$r" 1.25)"
    rm -rf "$work/s12" "$work/run"
  done
  echo
fi

# ---- scenario 13 ----

# floor_set DIR N AREAS [AREA_ROOT]: scenario 1's data with the do-nothing utility as Rafile.exe,
# the areas under AREA_ROOT when given (on another file system).
floor_set() {
  gen_set "$1" "$2" "$3" upper
  cp "$do_nothing" "$1/ra/Rafile.exe"
  if [[ -n ${4:-} ]]; then
    # areas/ is a link to it; fresh() makes the areas there anew before each run.
    rm -rf "$1/areas" && ln -s "$4" "$1/areas"
    printf '%s %s\n' "$4" "$3" >"$1/area_root"
  fi
}

# floor_runs LABEL N AREAS GOAL [AREA_ROOT]: KoBrim (and --old) against the floor; on another
# file system also cp + sync + rm.
floor_runs() {
  local label=$1 n=$2 a=$3 goal=$4 root=${5:-}
  floor_set "$work/s13" "$n" "$a" "$root"
  local -a entries=("kobrim|$work/s13|$n|run_kobrim_nothing \$work/run"
    "floor|$work/s13|$n|run_floor \$work/run")
  [[ -n $old_build ]] && entries+=("old|$work/s13|$n|run_old_nothing \$work/run")
  [[ -n $root ]] && entries+=("cp+sync+rm|$work/s13|$n|run_cp_sync_rm \$work/run")
  measure "${entries[@]}"
  line "$label: kobrim / floor" "$(fmt_s "${MED[kobrim]}") s / $(fmt_s "${MED[floor]}") s"
  r=$(pratio kobrim floor)
  line "  ratio kobrim / floor (goal <= $goal)" "$r  $(verdict "$r" "$goal")"
  if [[ -n $old_build ]]; then
    r=$(pratio kobrim old)
    line "  ratio kobrim / --old (goal <= 1.05)" "$r ($(fmt_s "${MED[old]}") s)  $(verdict "$r" 1.05)"
  fi
  if [[ -n $root ]]; then
    r=$(pratio kobrim cp+sync+rm)
    line "  ratio kobrim / cp+sync+rm (goal <= 1.00)" "$r ($(fmt_s "${MED[cp+sync+rm]}") s)  $(verdict "$r" 1.00)"
  fi
  rm -rf "$work/s13" "$work/run"
  [[ -z $root ]] || rm -rf "$root"
}

# KoBrim with the do-nothing utility (its first run checked by check_floor_kobrim).
run_kobrim_nothing() { run_kobrim "$@"; }
run_old_nothing() { run_old "$@"; }
check_floor_kobrim() {
  [[ ! -s $1/err ]] || { echo "kobrim wrote to stderr: $(head -c 200 "$1/err")" >&2; return 1; }
  [[ -z $(find "$1/in" -type f ! -name '.*' -print -quit) ]] ||
    { echo "kobrim left files in $1/in" >&2; return 1; }
}

if want 13; then
  echo "== Scenario 13: the mission floor (both start the same do-nothing utility)"
  [[ -x $do_nothing ]] || { echo "run.sh: $do_nothing is missing" >&2; exit 2; }
  floor_runs "$files TIC files, 20 areas" "$files" 20 1.05
  ((floor_big)) && floor_runs "$mover_big TIC files, 20 areas" "$mover_big" 20 1.05
  floor_runs "$((files / 10)) TIC files, 20 areas" "$((files / 10))" 20 1.15
  floor_runs "$files TIC files, $link_areas areas" "$files" "$link_areas" 1.15
  if [[ -d /dev/shm && $(stat -c %d /dev/shm) != $(stat -c %d "$work") ]]; then
    floor_runs "$files TIC files, 20 areas on /dev/shm" "$files" 20 1.15 /dev/shm/kobrim-bench-areas
  fi
  gen_big "$work/s13b" "$big_mib"
  measure "kobrim|$work/s13b|1|run_kobrim \$work/run" "cp+sync+rm|$work/s13b|1|run_cp_sync_rm \$work/run"
  r=$(pratio kobrim cp+sync+rm)
  line "$big_mib MiB, one file system: kobrim / cp+sync+rm" "$(fmt_s "${MED[kobrim]}") s / $(fmt_s "${MED[cp+sync+rm]}") s  ratio $r"
  rm -rf "$work/s13b" "$work/run"
  echo
fi

# ---- scenario 14 ----

if want 14; then
  echo "== Scenario 14: $files TIC files with DUPES, KEEP, NEWFILES and REPORT on and off, 20 areas"
  gen_set "$work/s14" "$files" 20 upper
  # The history of an earlier run of the same files, whose files have gone from the areas since:
  # placed a day before by other TIC files (another CRC of the TIC file's bytes), so that each
  # delivery is a candidate of the duplicate check, not a placement of its own TIC file made
  # again after a crash.
  fresh "$work/s14"
  run_kobrim "$work/run"
  awk -F'\t' 'BEGIN { OFS = "\t" } { $1 -= 86400; $9 = "00000000\r"; print }' \
    "$work/run/kobrim.his" >"$work/s14/kobrim.his"
  cp -a "$work/s14" "$work/s14h"
  printf 'DUPES\r\n30\r\nKEEP\r\n*\r\n*.BIN\r\n100000\r\nNEWFILES\r\nnewfiles.txt\r\nNEWFILESDAYS\r\n7\r\nREPORT\r\nrun.json\r\n' \
    >>"$work/s14h/KoBrim.cfg"
  measure "kobrim-history|$work/s14h|$files|run_kobrim \$work/run" \
    "kobrim-plain|$work/s14|$files|run_kobrim \$work/run"
  line "kobrim, DUPES + KEEP + NEWFILES + REPORT" "$(fmt_s "${MED[kobrim-history]}") s"
  line "kobrim, none of them" "$(fmt_s "${MED[kobrim-plain]}") s"
  r=$(pratio kobrim-history kobrim-plain)
  line "ratio with / without (goal <= 1.10)" "$r  $(verdict "$r" 1.10)"
  rm -rf "$work/s14" "$work/s14h" "$work/run"
  echo
fi

# ---- scenario 15 ----

if want 15; then
  echo "== Scenario 15: $files TIC files with REPORT on and off, 20 areas; a tenth with an AFTER hook"
  gen_set "$work/s15" "$files" 20 upper
  cp -a "$work/s15" "$work/s15r"
  printf 'REPORT\r\nrun.json\r\n' >>"$work/s15r/KoBrim.cfg"
  measure "kobrim-report|$work/s15r|$files|run_kobrim \$work/run" \
    "kobrim-plain|$work/s15|$files|run_kobrim \$work/run"
  line "kobrim, REPORT" "$(fmt_s "${MED[kobrim-report]}") s"
  line "kobrim, no REPORT" "$(fmt_s "${MED[kobrim-plain]}") s"
  r=$(pratio kobrim-report kobrim-plain)
  line "ratio with / without (goal <= 1.10)" "$r  $(verdict "$r" 1.10)"
  rm -rf "$work/s15" "$work/s15r"
  # A hook is a program started for each file: its cost is that of the start, shown per file.
  tenth=$((files / 10))
  gen_set "$work/s15" "$tenth" 20 upper
  cp -a "$work/s15" "$work/s15h"
  printf 'HOOK\r\nAFTER\r\n*\r\n*\r\n%s %%FILE\r\n' "$do_nothing" >>"$work/s15h/KoBrim.cfg"
  measure "kobrim-hook|$work/s15h|$tenth|run_kobrim \$work/run" \
    "kobrim-nohook|$work/s15|$tenth|run_kobrim \$work/run"
  line "kobrim, $tenth files, an AFTER hook each" "$(fmt_s "${MED[kobrim-hook]}") s"
  line "kobrim, $tenth files, no hook" "$(fmt_s "${MED[kobrim-nohook]}") s"
  line "ratio with / without" "$(pratio kobrim-hook kobrim-nohook)"
  rm -rf "$work/s15" "$work/s15h" "$work/run"
  echo
fi

# ---- scenario 16 ----

if want 16; then
  echo "== Scenario 16: forwarding: $files TIC files over 20 areas, each sent on to three downlinks"
  gen_set "$work/s16" "$files" 20 upper
  cp -a "$work/s16" "$work/s16f"
  mkdir -p "$work/s16f/outb"
  {
    # The sender of gen_set's TIC files is a link too: with LINK entries only links are taken.
    printf 'ADDRESS\r\n2:5023/24\r\nOUTBOUND\r\noutb\r\nLINK\r\n2:5020/1042\r\nSECRET\r\n'
    for d in 1 2 3; do
      printf 'LINK\r\n2:5023/10%d\r\nPW%d\r\nDOWNLINK\r\n*\r\n2:5023/10%d\r\n' "$d" "$d" "$d"
    done
  } >>"$work/s16f/KoBrim.cfg"
  measure "kobrim|$work/s16|$files|run_kobrim \$work/run" \
    "kobrim-forward|$work/s16f|$files|run_kobrim \$work/run"
  fresh "$work/s16f"
  run_kobrim "$work/run"
  flows=$(cat "$work/run"/outb/*.flo | wc -l)
  ((flows == 6 * files)) || { echo "forwarding run: $flows flow-file lines, expected $((6 * files))" >&2; exit 1; }
  line "kobrim, placing only" "$(fmt_s "${MED[kobrim]}") s"
  line "kobrim, placing and forwarding to 3 downlinks" "$(fmt_s "${MED[kobrim-forward]}") s"
  r=$(pratio kobrim-forward kobrim)
  line "  ratio forwarding / placing (goal <= 1.5)" "$r  $(verdict "$r" 1.5)"
  rm -rf "$work/s16" "$work/s16f" "$work/run"
  echo
fi
