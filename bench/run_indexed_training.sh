#!/usr/bin/env bash
# Indexed training (forestFit -s 0) against training on the whole file (forestFit -s 2) on seeded
# synthetic data: by default 1,000,000 x 100,000 x 50 with 5% flipped labels, indexed with tree size
# 100,000 and width 10, trained with -m at a tenth of the instances and at all of them. For each run:
# wall time, peak resident memory, bytes read (rchar of the whole process: for -s 0 the block files
# plus the bootstrap sample's share of the random file, for -s 2 the data file), outer iterations
# (passes for -s 2) and accuracy on a separate test file of the same hidden model.
#
#   bash bench/run_indexed_training.sh        # N, TREE_SIZE, WIDTH, TEST_N, MEMORIES, EXTRA override
#   PROFILE=1 bash bench/run_indexed_training.sh   # also profiles the -s 0 run of the last memory
#
# Generated files go to $FOREST_BENCH_DIR/indexed-<N> (default /tmp/forest-bench) and are reused.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

n="${N:-1000000}"
tree_size="${TREE_SIZE:-100000}"
width="${WIDTH:-10}"
test_n="${TEST_N:-100000}"
memories="${MEMORIES:-$((n / 10)) $n}"
extra="${EXTRA:-}"  # further forestFit options for the -s 0 runs
data="${FOREST_BENCH_DIR:-/tmp/forest-bench}/indexed-$n"

ensure_packages python3
if [[ "${PROFILE:-0}" == 1 ]]; then ensure_packages linux-perf; fi
build_targets generate_data_tool measure_run_tool forestGrow forestFit forestScore

mkdir -p "$data"
train="$data/train.txt"
test="$data/test.txt"
index="$data/train.index"
if [[ ! -f "$train" || ! -f "$test" ]]; then
  "$build/bin/generate_data_tool" -o "$train" -t "$test" -m "$test_n" -n "$n" -d 100000 -k 50 -p 0.05 -b 0.5 -s 1
fi
echo "data: $train ($(du -m "$train" | cut -f1) MB), test: $test_n instances"
if [[ ! -f "$index/metainfo.txt" ]]; then
  "$build/bin/measure_run_tool" "$build/bin/forestGrow" "$train" "$tree_size" "$width" "$index" >/dev/null
fi
echo "index: $index ($(du -sm "$index" | cut -f1) MB on disk, tree size $tree_size, width $width)"

# Runs forestFit with the given arguments, scores its model and prints one result line.
run_fit() {
  local name="$1"
  shift
  local log="$data/$name"
  if "$build/bin/measure_run_tool" "$build/bin/forestFit" "$@" "$log.model" >"$log.out" 2>"$log.err"; then
    local accuracy
    accuracy="$(score_accuracy "$test" "$log.model" "$log.predictions")"
    echo "$name: $(tail -n 1 "$log.err" | sed 's/^measure: //') $(grep '^iter= ' "$log.out") accuracy=$accuracy"
  else
    echo "$name: $(tail -n 1 "$log.err" | sed 's/^measure: //') failed: $(tail -n 2 "$log.err" | head -n 1)"
  fi
}

for memory in $memories; do
  # shellcheck disable=SC2086
  run_fit "s0-m$memory" -m "$memory" $extra "$index"
done
run_fit "s2" -s 2 "$train"

if [[ "${PROFILE:-0}" == 1 ]]; then
  echo "== profile of forestFit -m ${memory} (top entries, self time)"
  # shellcheck disable=SC2086
  perf record -F 199 -g -o "$data/indexed.perf" -- "$build/bin/forestFit" -m "$memory" $extra "$index" \
    "$data/profiled.model" >/dev/null 2>"$data/profiled.err" || true
  perf report -i "$data/indexed.perf" --no-children --stdio 2>/dev/null | grep -E '^ +[0-9.]+%' | head -n 10
fi
