#!/usr/bin/env bash
# Runs the suite end to end on the bundled heart_scale data (demo/), writing into out/demo/.
# Each step is one program run; add steps below as programs join the pipeline.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/scripts/ensure_packages.sh"

build="${FOREST_BUILD_DIR:-$forest_root/build}"
demo="$forest_root/demo"
out="$forest_root/out/demo"
programs=(forestScore forestScoreTrace forestFit forestMix forestGrow forestClass)

ensure_packages
build_targets_in "$build" "$forest_root" "${programs[@]}"
rm -rf "$out"
mkdir -p "$out"

# Prints a title, then runs the program of the build tree with its arguments.
step() {
  local title="$1" program="$2"
  shift 2
  echo "== $title"
  echo "\$ $program $*"
  "$build/bin/$program" "$@"
}

step "Score the bundled model on the test set" \
  forestScore "$demo/heart_scale.test" "$demo/heart_scale.model" "$out/heart_scale.predictions"
echo "Predictions: $out/heart_scale.predictions ($(wc -l <"$out/heart_scale.predictions") lines)"

step "Train class 1 on the training set in memory, without relaxation" \
  forestFit -s 2 -e 0.01 "$demo/heart_scale.train" "$out/heart_scale.trained.model"
echo
step "Train class 1 with the CCCP relaxation of the ramp loss, ten outer iterations" \
  forestFit -s 1 -I 10 "$demo/heart_scale.train" "$out/heart_scale.cccp.model"
step "Score the trained model on the test set" \
  forestScore "$demo/heart_scale.test" "$out/heart_scale.trained.model" "$out/heart_scale.trained.predictions"

step "Shuffle the training set, 100 instances per temporary block" \
  forestMix "$demo/heart_scale.train" "$out/heart_scale.train.shuffled" 100
step "Index the shuffled training set: trees of 100 instances, up to 10 children per node" \
  forestGrow "$out/heart_scale.train.shuffled" 100 10 "$out/heart_scale.index"
echo "Index: $out/heart_scale.index"
cat "$out/heart_scale.index/metainfo.txt"
echo

step "Train class 1 from the index (the default method), at most 100 instances in the cache" \
  forestFit -m 100 -b 40 -n 10 -r 1 -R 0 "$out/heart_scale.index" "$out/heart_scale.indexed.model"
step "Score the model trained from the index on the test set" \
  forestScore "$demo/heart_scale.test" "$out/heart_scale.indexed.model" "$out/heart_scale.indexed.predictions"

step "Write the class files of the index, for imbalanced training" \
  forestClass "$out/heart_scale.index" 1 -1
step "Train class 1 from the index with every positive instance in every working set" \
  forestFit -U 1 -m 100 -b 40 -n 10 -r 1 -R 0 "$out/heart_scale.index" "$out/heart_scale.imbalanced.model"
step "Score the model of imbalanced training on the test set" \
  forestScore "$demo/heart_scale.test" "$out/heart_scale.imbalanced.model" "$out/heart_scale.imbalanced.predictions"

step "Train with the trust-region solver, saving a model snapshot at every iteration" \
  forestFit -s 2 -S 1 -t -1 "$demo/heart_scale.train" "$out/heart_scale.traced.model"
step "Score every snapshot on the test set and draw the learning curve" \
  forestScoreTrace -p "$out/heart_scale.curve.svg" "$demo/heart_scale.test" \
  "$out"/heart_scale.traced.model.s2.S1.m*.dir/*
echo "Learning curve: $out/heart_scale.curve.svg"

# Multiclass: the ten digits of tests/data, one model per class in one run, with a fixed seed so the
# demo prints the same figures every time.
data="$forest_root/tests/data"
export FOREST_SEED=1
step "Cross-validate every class of digits in 5 folds over the costs 2^-6 ... 2^6" \
  forestFit -s 2 -l all -v 5 -C 1 "$data/digits.train" 2>/dev/null
step "Train every class of digits against the rest, one multiclass model file" \
  forestFit -s 2 -l all -q 1 "$data/digits.train" "$out/digits.model"
step "Score the multiclass model on the digits test set" \
  forestScore "$data/digits.test" "$out/digits.model" "$out/digits.predictions"
step "Write the ten decision values of every test instance" \
  forestScore -d 1 "$data/digits.test" "$out/digits.model" "$out/digits.values" >/dev/null
echo "Decision values: $out/digits.values ($(wc -l <"$out/digits.values") lines of 10)"
step "Index digits in trees of 500" \
  forestGrow "$data/digits.train" 500 10 "$out/digits.index" >/dev/null
step "Train every class from the index, through a cache of a tenth of the instances" \
  forestFit -m 150 -b 300 -l all -q 1 "$out/digits.index" "$out/digits.index.model"
step "Score the multiclass model trained from the index" \
  forestScore "$data/digits.test" "$out/digits.index.model" "$out/digits.index.predictions"
