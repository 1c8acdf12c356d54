#!/usr/bin/env bash
# Index builder and shuffler benchmarks on the seeded 200,000 x 100,000 x 50 data file:
# forestGrow with tree size 50,000 and widths 10 and 100 (wall time, peak memory, and the split
# between reading, building and writing from index_build_tool), and forestMix with block size
# 50,000 against reading the file once (read_data_tool). Generated files go to $FOREST_BENCH_DIR
# (default /tmp/forest-bench) and are reused.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-5}"

ensure_packages hyperfine python3 time
build_targets generate_data_tool read_data_tool index_build_tool forestGrow forestMix

ensure_foundation_data
train="$foundation_train"
echo "data file: $train ($(du -m "$train" | cut -f1) MB)"

for width in 10 100; do
  echo "== forestGrow, tree size 50000, width $width"
  "$build/bin/index_build_tool" "$train" 50000 "$width" "$data/split.index"
  rm -rf "$data/split.index"
  /usr/bin/time -f "peak memory %M KB" "$build/bin/forestGrow" "$train" 50000 "$width" "$data/grow.index" >/dev/null
  echo "block files: $(grep Number_of_blocks_total "$data/grow.index/metainfo.txt")"
done
hyperfine -N -w 1 -r "$runs" --export-json "$data/index_build.json" \
  -n "read once" "$build/bin/read_data_tool $train" \
  -n "forestGrow width 10" "$build/bin/forestGrow $train 50000 10 $data/grow.index" \
  -n "forestGrow width 100" "$build/bin/forestGrow $train 50000 100 $data/grow.index" \
  -n "forestMix block 50000" "$build/bin/forestMix $train $data/mixed.train 50000"
echo "== forestMix, block size 50000"
/usr/bin/time -f "peak memory %M KB" "$build/bin/forestMix" "$train" "$data/mixed.train" 50000 >/dev/null
/usr/bin/time -f "reading once: peak memory %M KB" "$build/bin/read_data_tool" "$train" >/dev/null

python3 - "$data/index_build.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
read = results["read once"]
for name, median in results.items():
    print(f"median {name}: {median:.3f} s ({median / read:.1f} x reading once)")
PY
rm -rf "$data/grow.index"
