#!/usr/bin/env bash
# Training from the index (forestFit -s 0, every option at its default but -m: a tenth of the rows,
# then all of them) beside training on the whole file (-s 1 and -s 2) on three seeded synthetic
# sets of N rows, each with a separate test file of TEST_N rows from the same hidden model:
#   noisy:  100,000 features x 50 non-zeros, 5% of the labels flipped;
#   dense:  100 features x 10 non-zeros, no noise;
#   text:   1,000,000 features x 40 non-zeros with Zipf feature frequencies (exponent 1.1).
# Each set is indexed with tree size TREE_SIZE and width 10. Prints one markdown table: exit status,
# wall seconds, peak resident memory, bytes read (rchar), whole-data checks with the violators of
# the last one, the last check's whole-data ramp objective, and test accuracy. Runs are seeded
# (FOREST_SEED, default 1), so that the two caches can be compared.
#
#   bash bench/run_indexed_table.sh      # N (default 1000000), TEST_N, TREE_SIZE, SETS, S1_ITERATIONS
#
# Generated files go to $FOREST_BENCH_DIR/table-<N> (default /tmp/forest-bench) and are reused.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

n="${N:-1000000}"
test_n="${TEST_N:-$((n / 10))}"
tree_size="${TREE_SIZE:-$((n / 10))}"
sets="${SETS:-dense text noisy}"
s1_iterations="${S1_ITERATIONS:-10}"
data="${FOREST_BENCH_DIR:-/tmp/forest-bench}/table-$n"
export FOREST_SEED="${FOREST_SEED:-1}"

build_targets generate_data_tool measure_run_tool forestGrow forestFit forestScore
mkdir -p "$data"

generator_options() {
  case "$1" in
    noisy) echo "-d 100000 -k 50 -p 0.05" ;;
    dense) echo "-d 100 -k 10 -p 0" ;;
    text) echo "-d 1000000 -k 40 -z 1.1" ;;
  esac
}

# One table row: runs forestFit with the given arguments through measure_run_tool and scores it.
row() {
  local set="$1" name="$2"
  shift 2
  local log="$data/$set.$name"
  "$build/bin/measure_run_tool" "$build/bin/forestFit" "$@" "$log.model" >"$log.out" 2>"$log.err" || true
  local measure accuracy="-" checks violators objective
  measure="$(grep 'measure: ' "$log.err" | tail -n 1 || true)"
  if [[ -f "$log.model" ]]; then
    accuracy="$(score_accuracy "$data/$set.test" "$log.model" "$log.predictions")"
  fi
  read_checks "$log.err"
  local wall rss rchar status
  wall="$(measured_field wall_s "$measure")"
  rss="$(measured_field max_rss_kb "$measure")"
  rchar="$(measured_field rchar "$measure")"
  status="$(measured_field exit "$measure")"
  echo "| $set | $name | $status | $wall | $((rss / 1024)) | $((rchar / 1048576)) | $checks (${violators:--}) | ${objective:--} | $accuracy |"
  rm -f "$log.model" "$log.predictions"
}

echo "| set | run | exit | wall s | peak RSS MB | read MB | checks (last violators) | objective | test accuracy |"
echo "|---|---|---|---|---|---|---|---|---|"
for set in $sets; do
  train="$data/$set.train"
  if [[ ! -f "$train" ]]; then
    # shellcheck disable=SC2046
    "$build/bin/generate_data_tool" -o "$train" -t "$data/$set.test" -m "$test_n" -n "$n" $(generator_options "$set") -s 1
  fi
  if [[ ! -f "$data/$set.index/metainfo.txt" ]]; then
    "$build/bin/forestGrow" "$train" "$tree_size" 10 "$data/$set.index" >/dev/null
  fi
  row "$set" "-s 0 -m $((n / 10))" -m "$((n / 10))" "$data/$set.index"
  row "$set" "-s 0 -m $n" -m "$n" "$data/$set.index"
  # CCCP over the whole file runs its outer loop to -I (it has no settling stop of its own): each
  # iteration is a pass of coordinate descent over every row, so it is bounded here.
  row "$set" "-s 1 -I $s1_iterations" -s 1 -I "$s1_iterations" "$train"
  row "$set" "-s 2" -s 2 "$train"
done
