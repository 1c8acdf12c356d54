#!/usr/bin/env bash
# What sharing the allocator's arenas costs (the programs cap them under an address-space limit):
# forestGrow (trees of 10,000, width 10) and forestFit -s 2 at THREADS threads (default: all
# processors) on the generator's 500,000 x 10,000 file with 20 non-zeros per row (144 MB), each run
# with glibc's arenas left alone and capped at 1, 2 and 4 (MALLOC_ARENA_MAX, which the cap sets from
# within), side by side in one hyperfine run per program.
# RUNS (default 5), THREADS, FOREST_BUILD_DIR, FOREST_BENCH_DIR as in the other scripts.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-5}"
threads="${THREADS:-$(nproc)}"
ensure_packages hyperfine
build_targets generate_data_tool forestGrow forestFit

train="$data/arenas.train"
mkdir -p "$data"
[[ -f "$train" ]] || "$build/bin/generate_data_tool" -o "$train" -n 500000 -d 10000 -k 20 -s 1 >/dev/null
echo "data file: $train ($(du -m "$train" | cut -f1) MB); $threads threads (load: $(cut -d' ' -f1-3 /proc/loadavg))"
cd "$data"

for program in grow fit; do
  commands=()
  for arenas in default 1 2 4; do
    setting="FOREST_THREADS=$threads"
    [[ "$arenas" == default ]] || setting+=" MALLOC_ARENA_MAX=$arenas"
    if [[ "$program" == grow ]]; then
      command="rm -rf arenas.index && env $setting $build/bin/forestGrow $train 10000 10 arenas.index"
    else
      command="env $setting $build/bin/forestFit -q 1 -s 2 $train arenas.model"
    fi
    commands+=(-n "$program arenas=$arenas" "$command")
  done
  hyperfine -w 1 -r "$runs" "${commands[@]}" 2>/dev/null | grep -E "^Benchmark|Time \(mean"
done
