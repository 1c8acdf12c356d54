#!/usr/bin/env bash
# The cost search (-v 3 -C 1) before and after warm starts, side by side: forestFit -s 2 -l all on
# digits.train and manpages.train of tests/data, with each solver, built from BASE (default
# 23f9910, main before the warm start, where every cost starts from the zero model) and from this
# tree, at one thread (FOREST_THREADS=1, so that no thread count weighs in) and the same seed.
# Prints the best-cost lines of both and the whole-process medians.
# RUNS (default 3), BASE, FOREST_BUILD_DIR, FOREST_BENCH_DIR (default /tmp/forest-bench).
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-3}"
base="${BASE:-23f9910}"

ensure_packages hyperfine
build_targets forestFit
build_base cost-grid "$base" forestFit

base_fit="$(program_in_build "$base_build" forestFit)"
this_fit="$build/bin/forestFit"

export FOREST_SEED=1 FOREST_THREADS=1
for set in digits manpages; do
  for solver in 0 1 2; do
    train="$forest_root/tests/data/$set.train"
    options="-s 2 -S $solver -l all -v 3 -C 1"
    echo "$set -S $solver:"
    echo "  base:      $("$base_fit" $options "$train" 2>/dev/null | tail -1)"
    echo "  this tree: $("$this_fit" $options "$train" 2>/dev/null | tail -1)"
    hyperfine -N -w 1 -r "$runs" --style basic \
      -n "base $base" "$base_fit $options $train" \
      -n "this tree" "$this_fit $options $train" 2>/dev/null |
      grep -E "Time \(mean|^  [0-9.]+ ± |faster than|^Benchmark" || true
  done
done
