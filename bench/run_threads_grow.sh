#!/usr/bin/env bash
# forestGrow on 1, 2, 4, 8 and all threads (FOREST_THREADS), side by side in one hyperfine run, on
# the seeded 200,000 x 100,000 x 50 data file (ROWS=1000000 for the larger file of the same shape),
# tree size 50,000 and width 10 (WIDTH, TREE_SIZE), against reading the file once (read_data_tool).
# Prints each median, its speed-up over one thread and its ratio to reading once, and checks that
# every thread count wrote the same index. Generated files go to $FOREST_BENCH_DIR (default
# /tmp/forest-bench) and are reused; the indexes to $INDEX_DIR (default the same), e.g. /dev/shm to
# leave the disk out of the figures.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-5}"
rows="${ROWS:-200000}"
tree_size="${TREE_SIZE:-50000}"
width="${WIDTH:-10}"
all="$(nproc)"
indexes="${INDEX_DIR:-$data}"

ensure_packages hyperfine python3
build_targets generate_data_tool read_data_tool forestGrow

mkdir -p "$data"
train="$data/threads-$rows.train"
if [[ ! -f "$train" ]]; then
  "$build/bin/generate_data_tool" -o "$train" -n "$rows" -d 100000 -k 50 -p 0.05 -b 0.5 -s 1
fi
echo "data file: $train ($(du -m "$train" | cut -f1) MB), $all processors available"

# Each build starts without an index, so that removing the one it replaces is no part of its time.
commands=(--prepare true -n "read once" "$build/bin/read_data_tool $train")
counts=(1 2 4 8 "$all")
for n in "${counts[@]}"; do
  commands+=(--prepare "rm -rf $indexes/threads-$n.index" -n "forestGrow $n threads" "env FOREST_THREADS=$n FOREST_QUIET=1 $build/bin/forestGrow $train $tree_size $width $indexes/threads-$n.index")
done
hyperfine -N -w 1 -r "$runs" --export-json "$data/threads_grow.json" "${commands[@]}"

for n in "${counts[@]}"; do
  diff -r "$indexes/threads-1.index" "$indexes/threads-$n.index" >/dev/null || { echo "index differs at $n threads"; exit 1; }
done
echo "every thread count wrote the same index"

python3 - "$data/threads_grow.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
read = results.pop("read once")
one = results["forestGrow 1 threads"]
print(f"read once: {read:.3f} s")
for name, median in results.items():
    print(f"{name}: {median:.3f} s, {one / median:.2f} x faster than 1 thread, {median / read:.1f} x reading once")
PY
for n in "${counts[@]}"; do rm -rf "$indexes/threads-$n.index"; done
