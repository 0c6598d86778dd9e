#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: usage run_fuzzer.sh <fuzzer> <target> <source dir>
# <work dir> <seconds>. New inputs go to <work dir>/corpus/<target>; the committed seeds and the
# kept regression inputs are read first. A crash, hang or broken property leaves its input in
# <work dir>/artifacts/<target>/ and fails the test. The executions done are added to
# <work dir>/executions.txt.
set -euo pipefail
fuzzer=$1 target=$2 src=$3 work=$4 seconds=$5
corpus=$work/corpus/$target
artifacts=$work/artifacts/$target
mkdir -p "$corpus" "$artifacts"
inputs=("$corpus")
for d in "$src/corpus/$target" "$src/regressions/$target"; do
  [[ -d $d ]] && inputs+=("$d")
done
log=$work/$target.log
set +e
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "${inputs[@]}" >"$log" 2>&1
rc=$?
set -e
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "$target ${runs:-0} executions in ${seconds}s" | tee -a "$work/executions.txt"
if [[ $rc -ne 0 ]]; then
  tail -n 60 "$log"
  echo "fuzz target $target failed (exit $rc); input kept in $artifacts/" >&2
  ls -l "$artifacts" >&2
fi
exit $rc
