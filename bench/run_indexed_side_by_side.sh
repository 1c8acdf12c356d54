#!/usr/bin/env bash
# Training from the index of this build beside that of an earlier build (BEFORE_BUILD, its
# programs in train/, index/, tools/), with -s 1 and -s 2 on the training file, the four runs of a
# set side by side, on the sets made by run_indexed_table.sh (N rows, trees of N/10, width 10).
# The earlier build gets its own index (SET.index641), written by its own forestGrow; both indexes
# are made when missing, the data files must be there (run_indexed_table.sh makes them). Every run goes through
# measure_run_tool inside `perf stat`, which counts the process's openat, read and pread64 calls.
# Prints one markdown table: wall seconds, peak resident memory, bytes read (rchar, also in file
# sizes of the training file), the opens and reads, whole-data checks with the violators of the
# last one, the last check's ramp objective, and test accuracy.
#
#   BEFORE_BUILD=/path/to/build bash bench/run_indexed_side_by_side.sh   # N, SETS, M, S1_ITERATIONS
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"
before="${BEFORE_BUILD:?BEFORE_BUILD names the earlier build directory}"
n="${N:-1000000}"
m="${M:-$((n / 10))}"
sets="${SETS:-dense text noisy}"
s1_iterations="${S1_ITERATIONS:-10}"
data="${FOREST_BENCH_DIR:-/tmp/forest-bench}/table-$n"
export FOREST_SEED="${FOREST_SEED:-1}" FOREST_THREADS="${FOREST_THREADS:-4}"
events=syscalls:sys_enter_openat,syscalls:sys_enter_read,syscalls:sys_enter_pread64

# Runs one program with the given arguments, the model last; leaves $log.err, $log.perf, $log.model.
run() {
  local log="$1" program="$2"
  shift 2
  perf stat -x, -o "$log.perf" -e "$events" \
    "$build/bin/measure_run_tool" "$program" "$@" "$log.model" >"$log.out" 2>"$log.err" || true
}

# One table row from a finished run's files.
row() {
  local set="$1" name="$2" log="$3"
  local measure accuracy="-" checks violators objective opens reads preads
  measure="$(grep 'measure: ' "$log.err" | tail -n 1 || true)"
  if [[ -f "$log.model" ]]; then
    accuracy="$(score_accuracy "$data/$set.test" "$log.model" "$log.predictions")"
  fi
  read_checks "$log.err"
  opens="$(awk -F, '/sys_enter_openat/ {print $1}' "$log.perf")"
  reads="$(awk -F, '/sys_enter_read/ {print $1}' "$log.perf")"
  preads="$(awk -F, '/sys_enter_pread64/ {print $1}' "$log.perf")"
  local wall rss rchar status size
  wall="$(measured_field wall_s "$measure")"
  rss="$(measured_field max_rss_kb "$measure")"
  rchar="$(measured_field rchar "$measure")"
  status="$(measured_field exit "$measure")"
  size="$(stat -c %s "$data/$set.train")"
  printf '| %s | %s | %s | %s | %d | %d (%.1f) | %s | %s | %s | %s (%s) | %s | %s |\n' \
    "$set" "$name" "$status" "$wall" $((rss / 1024)) $((rchar / 1048576)) \
    "$(bc -l <<<"$rchar / $size")" "$opens" "$reads" "$preads" "$checks" "${violators:--}" \
    "${objective:--}" "$accuracy"
}

echo "| set | run | exit | wall s | peak RSS MB | read MB (file sizes) | openat | read | pread64 | checks (last violators) | objective | test accuracy |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
for set in $sets; do
  train="$data/$set.train"
  log="$data/side.$set"
  [[ -f "$train" ]] || { echo "no $train: run bench/run_indexed_table.sh first" >&2; exit 1; }
  [[ -f "$data/$set.index/metainfo.txt" ]] ||
    "$build/bin/forestGrow" "$train" $((n / 10)) 10 "$data/$set.index" >/dev/null 2>&1
  [[ -f "$data/$set.index641/metainfo.txt" ]] ||
    "$before/index/forestGrow" "$train" $((n / 10)) 10 "$data/$set.index641" >/dev/null 2>&1
  run "$log.main" "$build/bin/forestFit" -m "$m" "$data/$set.index" &
  run "$log.before" "$before/train/forestFit" -m "$m" "$data/$set.index641" &
  run "$log.s1" "$build/bin/forestFit" -s 1 -I "$s1_iterations" "$train" &
  run "$log.s2" "$build/bin/forestFit" -s 2 "$train" &
  wait
  row "$set" "main -m $m" "$log.main"
  row "$set" "before -m $m" "$log.before"
  row "$set" "-s 1 -I $s1_iterations" "$log.s1"
  row "$set" "-s 2" "$log.s2"
done
