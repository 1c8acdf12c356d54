#!/usr/bin/env bash
# Hashed feature spaces: training on data whose indices are hashed uniformly into [1, 2^31 - 2],
# beside the same data with its indices renumbered densely. By default 1,000,000 rows of 20
# non-zeros over 5,000,000 hidden features (about 4.9 million distinct indices), with a test file
# of N/10 rows. Trained with -s 2, and indexed (tree size 100,000, width 10) and trained with
# -s 0 -m 100000. For each run: wall time and peak resident memory (/usr/bin/time -v) and the
# accuracy on the test file of the same kind. Target: every run under 1 GB resident, and the same
# accuracy on both kinds.
#
#   bash bench/run_hashed_features.sh      # N, FEATURES, NONZEROS, TREE_SIZE, MEMORY override
#
# Generated files go to $FOREST_BENCH_DIR/hashed-<N> (default /tmp/forest-bench) and are reused.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

n="${N:-1000000}"
features="${FEATURES:-5000000}"
nonzeros="${NONZEROS:-20}"
tree_size="${TREE_SIZE:-100000}"
memory="${MEMORY:-100000}"
dir="$data/hashed-$n"

ensure_packages time
build_targets generate_data_tool forestGrow forestFit forestScore

mkdir -p "$dir"
# -H 1: hashed indices; -H 2: the same rows, renumbered densely.
for kind in hashed dense; do
  if [[ ! -f "$dir/$kind.train" ]]; then
    mode=$([[ $kind == hashed ]] && echo 1 || echo 2)
    "$build/bin/generate_data_tool" -o "$dir/$kind.train" -t "$dir/$kind.test" -m $((n / 10)) \
      -n "$n" -d "$features" -k "$nonzeros" -p 0.05 -s 1 -H "$mode"
  fi
done
echo "data: $n rows, $(du -m "$dir/hashed.train" | cut -f1) MB hashed, $(du -m "$dir/dense.train" | cut -f1) MB dense"

# Runs the program with its arguments under /usr/bin/time -v; prints "wall=... rss_mb=...".
measure() {
  local log="$1"
  shift
  if ! FOREST_QUIET=1 /usr/bin/time -v "$@" >"$log.out" 2>"$log.err"; then
    echo "failed: $(grep -v '^\s' "$log.err" | tail -n 1)"
    return 1
  fi
  local wall rss
  wall=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log.err")
  rss=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$log.err")
  echo "wall=$wall rss_mb=$((rss / 1024))"
}

accuracy() {
  score_accuracy "$dir/$1.test" "$2" "$2.predictions"
}

export FOREST_SEED=1
for kind in hashed dense; do
  echo "$kind -s 2: $(measure "$dir/$kind.s2" "$build/bin/forestFit" -s 2 "$dir/$kind.train" \
    "$dir/$kind.s2.model") accuracy=$(accuracy "$kind" "$dir/$kind.s2.model")"
  if [[ ! -f "$dir/$kind.index/metainfo.txt" ]]; then
    echo "$kind forestGrow: $(measure "$dir/$kind.grow" "$build/bin/forestGrow" "$dir/$kind.train" \
      "$tree_size" 10 "$dir/$kind.index")"
  fi
  echo "$kind -s 0 -m $memory: $(measure "$dir/$kind.s0" "$build/bin/forestFit" -m "$memory" \
    "$dir/$kind.index" "$dir/$kind.s0.model") accuracy=$(accuracy "$kind" "$dir/$kind.s0.model")"
done
