#!/usr/bin/env bash
# Test accuracy of forestFit's in-memory methods on the test data sets (tests/data): solvers 0 (hinge loss) and
# 2 (squared hinge loss), methods 1 (CCCP relaxation) and 2 (no relaxation), each trained on
# NAME.train and scored with forestScore on NAME.test, next to the reference accuracy of the data
# sets' README. EPSILON (default 0.01) is the tolerance; FOREST_DATA_DIR the data sets.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

data="${FOREST_DATA_DIR:-$forest_root/tests/data}"
eps="${EPSILON:-0.01}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

ensure_packages
build_targets forestFit forestScore

# set label hinge-reference squared-reference (percent)
targets=(
  "heart_scale 1 81.48 79.63"
  "breast_cancer 1 99.12 99.12"
  "digits 1 97.78 97.50"
  "digits 3 98.89 98.61"
)

echo "| data set | -l | -S | reference % | -s 2 % | -s 1 % |"
echo "|---|---|---|---|---|---|"
for target in "${targets[@]}"; do
  read -r set label hinge squared <<<"$target"
  for solver in 0 2; do
    reference=$([[ $solver == 0 ]] && echo "$hinge" || echo "$squared")
    row="| $set | $label | $solver | $reference"
    for method in 2 1; do
      "$build/bin/forestFit" -s "$method" -S "$solver" -e "$eps" -l "$label" "$data/$set.train" "$work/model" \
        >/dev/null 2>&1
      accuracy=$(score_accuracy "$data/$set.test" "$work/model" "$work/predictions")
      row="$row | $(awk -v a="$accuracy" 'BEGIN { printf "%.2f", 100 * a }')"
    done
    echo "$row |"
  done
done
