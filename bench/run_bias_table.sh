#!/usr/bin/env bash
# Test accuracy of forestFit without and with the bias feature (-B 1) on the test data sets (tests/data), for
# every method (-s 0, 1, 2) and inner solver (-S 0, 1, 2): trained on NAME.train, scored with
# forestScore on NAME.test. Method 0 trains from an index of the shuffled training set (trees of 500
# instances, width 10) with a bootstrap of 200 and 20 instances selected per iteration, so that the
# index search does the work; it is randomised (shuffle and search order), so its cells are the
# mean of RUNS runs (default 3). EPSILON (default 0.01) is the tolerance of the dual solvers;
# FOREST_BUILD_DIR and FOREST_DATA_DIR choose the build and the data sets.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

data="${FOREST_DATA_DIR:-$forest_root/tests/data}"
eps="${EPSILON:-0.01}"
runs="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ensure_packages
build_targets forestFit forestScore forestGrow forestMix

indexed_options=(-b 200 -n 20 -r 1 -R 0)

# Percent of NAME.test that the model in $work/model classifies correctly.
test_accuracy() {
  score_accuracy "$data/$1.test" "$work/model" "$work/predictions" | awk '{ printf "%.2f", 100 * $1 }'
}

# Mean test accuracy of method 0 over $runs runs, each on its own shuffle and index.
# Arguments: set label solver [bias options...]
indexed_accuracy() {
  local set=$1 label=$2 solver=$3 sum=0 r
  shift 3
  for ((r = 0; r < runs; r++)); do
    "$build/bin/forestMix" "$data/$set.train" "$work/mixed" $((150 + 50 * r)) >/dev/null
    "$build/bin/forestGrow" "$work/mixed" 500 10 "$work/index" >/dev/null
    "$build/bin/forestFit" -s 0 -S "$solver" -e "$eps" -l "$label" "${indexed_options[@]}" "$@" \
      "$work/index" "$work/model" >/dev/null 2>&1
    sum=$(awk -v s="$sum" -v a="$(test_accuracy "$set")" 'BEGIN { print s + a }')
  done
  awk -v s="$sum" -v n="$runs" 'BEGIN { printf "%.2f", s / n }'
}

# Test accuracy of method 1 or 2. Arguments: method set label solver [bias options...]
in_memory_accuracy() {
  local method=$1 set=$2 label=$3 solver=$4
  shift 4
  "$build/bin/forestFit" -s "$method" -S "$solver" -e "$eps" -l "$label" "$@" "$data/$set.train" "$work/model" \
    >/dev/null 2>&1
  test_accuracy "$set"
}

targets=("heart_scale 1" "breast_cancer 1" "digits 1" "digits 3")

echo "| data set | -l | -S | -s 0 | -s 0 -B 1 | -s 1 | -s 1 -B 1 | -s 2 | -s 2 -B 1 |"
echo "|---|---|---|---|---|---|---|---|---|"
for target in "${targets[@]}"; do
  read -r set label <<<"$target"
  for solver in 0 1 2; do
    row="| $set | $label | $solver"
    row="$row | $(indexed_accuracy "$set" "$label" "$solver") | $(indexed_accuracy "$set" "$label" "$solver" -B 1)"
    for method in 1 2; do
      row="$row | $(in_memory_accuracy "$method" "$set" "$label" "$solver")"
      row="$row | $(in_memory_accuracy "$method" "$set" "$label" "$solver" -B 1)"
    done
    echo "$row |"
  done
done
