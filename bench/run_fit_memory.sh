#!/usr/bin/env bash
# The memory of training from an index against its cache (-m), for choosing -m from a memory
# budget: forestFit's peak resident memory (/usr/bin/time) at several -m, beside forestGrow's
# and that of training on the whole file (-s 2), on the manpages set of tests/data (class 3) and
# on a seeded synthetic set of N rows (the noisy shape of run_indexed_table.sh: 100,000 features,
# 50 non-zeros a row, 5% of the labels flipped). Prints one markdown table row per run: the set,
# the run, peak RSS, wall seconds and test accuracy.
#
#   bash bench/run_fit_memory.sh         # N (default 200000), CACHES, BOOT; FOREST_BUILD_DIR, FOREST_BENCH_DIR
#
# Generated files go to $FOREST_BENCH_DIR/fit-memory-<N> (default /tmp/forest-bench); runs are
# seeded (FOREST_SEED, default 1).
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

n="${N:-200000}"
caches="${CACHES:-0.01 0.05 0.1 0.25 1}"
boot="${BOOT:-1000}"
work="$data/fit-memory-$n"
export FOREST_SEED="${FOREST_SEED:-1}"

ensure_packages time
build_targets generate_data_tool forestGrow forestFit forestScore
mkdir -p "$work"

# Runs the rest of the line under /usr/bin/time and prints "peak_mb wall_s".
measured() {
  local log="$work/time.log"
  /usr/bin/time -f '%M %e' -o "$log" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.1f %s\n", $1 / 1024, $2 }' "$log"
}

accuracy() { score_accuracy "$1" "$2" "$work/predictions"; }

# One set: index it, train from the index at every cache share, then on the whole file.
measure_set() {
  local set="$1" train="$2" test="$3" rows="$4" label="$5" tree_size="$6"
  local index="$work/$set.index" share m peak wall
  read -r peak wall < <(measured "$build/bin/forestGrow" "$train" "$tree_size" 10 "$index")
  echo "| $set | forestGrow $tree_size 10 | $peak | $wall | |"
  for share in $caches; do
    m="$(awk -v s="$share" -v r="$rows" 'BEGIN { m = int(s * r + 0.5); print (m < 16 ? 16 : m) }')"
    read -r peak wall < <(measured "$build/bin/forestFit" -q 1 -l "$label" -m "$m" -b "$boot" "$index" "$work/$set.m$m.model")
    echo "| $set | -m $m -b $boot | $peak | $wall | $(accuracy "$test" "$work/$set.m$m.model") |"
  done
  read -r peak wall < <(measured "$build/bin/forestFit" -q 1 -l "$label" -s 2 "$train" "$work/$set.s2.model")
  echo "| $set | -s 2 | $peak | $wall | $(accuracy "$test" "$work/$set.s2.model") |"
}

synthetic="$work/noisy.train"
if [[ ! -f "$synthetic" ]]; then
  "$build/bin/generate_data_tool" -o "$synthetic" -t "$work/noisy.test" -m "$((n / 10))" \
    -n "$n" -d 100000 -k 50 -p 0.05 -s 1
fi

echo "| set | run | peak RSS MB | wall s | test accuracy |"
echo "|---|---|---|---|---|"
measure_set manpages "$forest_root/tests/data/manpages.train" "$forest_root/tests/data/manpages.test" \
  13422 3 2000
measure_set noisy "$synthetic" "$work/noisy.test" "$n" 1 "$((n / 10))"
