#!/usr/bin/env bash
# Dual coordinate descent, before and after a change, side by side in one run: forestFit -s 2 -S 0
# on the generator's 200,000 x 100,000 file (147 MB) built from BASE (default ac6f401, main before
# the dense alpha array and the contiguous instances) and from this tree, with the same seed, so
# that both take the same passes: prints the passes and the whole-process medians, and checks that
# the model files are identical. A base older than FOREST_SEED seeds its generator with the time;
# its copy is made to seed it with the same number instead.
# RUNS (default 3), BASE, FOREST_BUILD_DIR, FOREST_BENCH_DIR (default /tmp/forest-bench).
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-3}"
base="${BASE:-ac6f401}"
seed=1

ensure_packages hyperfine python3
build_targets generate_data_tool forestFit

# The base commit's sources and build, apart from this tree.
extract_base_sources dual-cd "$base"
if ! grep -rq FOREST_SEED "$base_source/train"; then
  sed -i "s/std::srand(static_cast<unsigned>(std::time(nullptr)));/std::srand($seed);/" \
    "$base_source/train/forest_fit.cpp"
fi
build_targets_in "$base_source/build" "$base_source" forestFit

base_fit="$(program_in_build "$base_source/build" forestFit)"

ensure_foundation_data
train="$foundation_train"
cd "$data"
export FOREST_SEED=$seed
"$base_fit" -s 2 -S 0 "$train" dual-cd.base.model >dual-cd.base.out
"$build/bin/forestFit" -s 2 -S 0 "$train" dual-cd.new.model >dual-cd.new.out
echo "passes: base $(grep '^iter=' dual-cd.base.out), this tree $(grep '^iter=' dual-cd.new.out)"
cmp dual-cd.base.model dual-cd.new.model && echo "model files identical"
hyperfine -N -w 1 -r "$runs" --export-json dual-cd.json \
  -n "base $base" "$base_fit -s 2 -S 0 $train dual-cd.base.model" \
  -n "this tree" "$build/bin/forestFit -s 2 -S 0 $train dual-cd.new.model" >/dev/null
python3 - dual-cd.json <<'PY'
import json, sys
base, new = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
print(f"forestFit -s 2 -S 0: base {base:.2f} s, this tree {new:.2f} s, {100 * (1 - new / base):.0f}% less")
PY
