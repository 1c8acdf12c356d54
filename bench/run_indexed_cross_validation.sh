#!/usr/bin/env bash
# Cross-validation from an index against cross-validation in memory: for each data set and class
# of tests/data, the k-fold accuracy of forestFit -s 0 -v k on an index of NAME.train (trees of
# TREE_SIZE, width 10, -m a tenth of the rows, every other option at its default) beside that of
# -s 1 -v k on the file, at FOREST_SEED 1 to SEEDS (default 3), with wall seconds and peak
# resident memory of each run. K (default 5) is the number of folds; FOREST_BUILD_DIR and
# FOREST_DATA_DIR choose the build and the data sets.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

data="${FOREST_DATA_DIR:-$forest_root/tests/data}"
folds="${K:-5}"
seeds="${SEEDS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ensure_packages
build_targets forestFit forestGrow

# Prints "accuracy seconds kilobytes" of one cross-validation run: forestFit with the arguments.
cross_validate() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$build/bin/forestFit" -v "$folds" "$@" \
    >"$work/out" 2>/dev/null
  printf "%s %s\n" "$(awk '/^cross-validation accuracy= / { print $3 }' "$work/out")" \
    "$(cat "$work/time")"
}

# set, class, tree size
targets=("heart_scale 1 100" "breast_cancer 1 100" "digits 3 500" "digits all 500"
  "manpages 3 2000" "manpages all 2000")

echo "| data set | -l | seed | -s 0 accuracy | s | MB | -s 1 accuracy | s | MB |"
echo "|---|---|---|---|---|---|---|---|---|"
for target in "${targets[@]}"; do
  read -r set label tree_size <<<"$target"
  rows=$(wc -l <"$data/$set.train")
  "$build/bin/forestGrow" "$data/$set.train" "$tree_size" 10 "$work/index" >/dev/null
  for ((seed = 1; seed <= seeds; seed++)); do
    read -r indexed indexed_s indexed_kb <<<"$(FOREST_SEED=$seed cross_validate -l "$label" \
      -m $((rows / 10 > 16 ? rows / 10 : 16)) "$work/index")"
    read -r memory memory_s memory_kb <<<"$(FOREST_SEED=$seed cross_validate -s 1 -l "$label" \
      "$data/$set.train")"
    printf "| %s | %s | %d | %s | %s | %d | %s | %s | %d |\n" "$set" "$label" "$seed" \
      "$indexed" "$indexed_s" $((indexed_kb / 1024)) "$memory" "$memory_s" $((memory_kb / 1024))
  done
done
