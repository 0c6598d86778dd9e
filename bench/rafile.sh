#!/usr/bin/env bash
# The file-base utility (Rafile.exe) on large file lists: what one import costs as the
# FILES.BBS and the list file grow.
#
# For every size an area directory is made with one empty file per entry (names F0000001.ZIP
# ...), a FILES.BBS whose entries have a continuation line each (and a header), and a list file
# whose lines replace existing entries (and, where the list file is longer than FILES.BBS, add
# new ones, whose files are made too). Each run gets a fresh copy of FILES.BBS and the list file;
# only "Rafile.exe import 1 AREA /UKOBrim /ERASE" is timed. The median of the runs is printed,
# with the time per line of input (list lines plus FILES.BBS entries), which stays flat when
# the time grows linearly.
#
#   bench/rafile.sh                    5 runs of each shape
#   bench/rafile.sh -r 9               9 runs of each shape
#   bench/rafile.sh --other <Rafile.exe> [--other-max <entries>]
#                                      also time another build of the utility (an older one, to
#                                      compare), on the shapes up to that many entries, 1 run
#   bench/rafile.sh --no-build         use the Rafile.exe already built
#
# Shapes: 20,000 list lines into 10,000 / 50,000 / 250,000 entries; then list files of 0.4 of
# the entries (4,000 into 10,000, 20,000 into 50,000, 100,000 into 250,000).
# The utility is built as a Release build in build-bench-rafile in the checkout. Data lies under
# $TMPDIR (else /tmp) and is removed at the end.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
build="$repo/build-bench-rafile"
runs=5
other=""
other_max=50000
do_build=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    -r) runs=$2; shift 2 ;;
    --other) other=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --other-max) other_max=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    *) echo "usage: bench/rafile.sh [-r runs] [--other Rafile.exe [--other-max n]] [--no-build]" >&2
       exit 2 ;;
  esac
done

if [[ $do_build -eq 1 ]]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j 8 --target kobrim_filebase >/dev/null
fi
rafile="$build/filebase/Rafile.exe"
[[ -x "$rafile" ]] || { echo "no $rafile" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/rafile-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Makes $work/<entries>-<lines>: the area with its files and FILES.BBS, the list file AREA.
prepare() {
  local entries=$1 lines=$2 dir=$work/$1-$2
  mkdir -p "$dir/area"
  printf 'INBOUND\r\n.\r\nAREA\r\nAREA\r\n1\r\narea\r\n' >"$dir/KoBrim.cfg"
  local files=$((entries > lines ? entries : lines))
  (cd "$dir/area" && seq -f 'F%07g.ZIP' 1 "$files" | xargs touch)
  {
    printf 'Files of the benchmark area\r\n-----------------------------\r\n'
    seq -f 'F%07g.ZIP' 1 "$entries" |
      awk '{ printf "%-12s Description of %s, the old one\r\n             | its second line\r\n", $1, $1 }'
  } >"$dir/FILES.BBS.orig"
  # The lines replace entries from the start of FILES.BBS on and add new ones after its end.
  seq -f 'F%07g.ZIP' 1 "$lines" |
    awk '{ printf "%s New description of %s, as KoBrim writes it from a FILE_ID.DIZ of a few lines  \r\n", $1, $1 }' \
      >"$dir/AREA.orig"
}

# Times one import with the utility $1 in $work/<entries>-<lines>; prints seconds.
one_run() {
  local program=$1 dir=$2
  cp "$dir/FILES.BBS.orig" "$dir/area/FILES.BBS"
  cp "$dir/AREA.orig" "$dir/AREA"
  sync -f "$dir/area/FILES.BBS"
  local t0 t1
  t0=$(now)
  (cd "$dir" && "$program" import 1 AREA /UKOBrim /ERASE >/dev/null)
  t1=$(now)
  [[ ! -e "$dir/AREA" ]] || { echo "the import left AREA" >&2; exit 1; }
  echo "$t1 - $t0" | bc -l
}

shapes=("10000 20000" "50000 20000" "250000 20000" "10000 4000" "250000 100000")
printf '%-9s %-9s %-12s %-16s' entries lines "median s" "us per line in"
[[ -n "$other" ]] && printf ' %-12s' "other s"
printf '\n'
for shape in "${shapes[@]}"; do
  read -r entries lines <<<"$shape"
  [[ -d "$work/$entries-$lines" ]] || prepare "$entries" "$lines"
  times=()
  for ((i = 0; i < runs; i++)); do times+=("$(one_run "$rafile" "$work/$entries-$lines")"); done
  med=$(printf '%s\n' "${times[@]}" | median)
  per=$(echo "$med * 1000000 / ($entries + $lines)" | bc -l)
  printf '%-9s %-9s %-12.3f %-16.2f' "$entries" "$lines" "$med" "$per"
  if [[ -n "$other" ]]; then
    if [[ $entries -le $other_max ]]; then
      printf ' %-12.3f' "$(one_run "$other" "$work/$entries-$lines")"
    else
      printf ' %-12s' "-"
    fi
  fi
  printf '\n'
  # The result is checked once: every entry once, the replaced ones with their new lines.
  got=$(grep -c '^F[0-9]' "$work/$entries-$lines/area/FILES.BBS")
  want=$((entries > lines ? entries : lines))
  [[ $got -eq $want ]] || { echo "FILES.BBS has $got entries, not $want" >&2; exit 1; }
done
