#!/usr/bin/env bash
# Foundation benchmarks: reading a data file with DataLoader against `wc -w` (and its gzip copy),
# forestScore against the reading alone, and the memory of a LinearSVM with the trainer's default alpha capacity.
# Generated files go to $FOREST_BENCH_DIR (default /tmp/forest-bench) and are reused.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-10}"

ensure_packages hyperfine python3 time
build_targets generate_data_tool read_data_tool linear_svm_memory_tool forestScore

ensure_foundation_data
train="$foundation_train"
model="$foundation_model"
compressed="$train.gz"
[[ -f "$compressed" ]] || gzip -k -6 "$train"
echo "data file: $train ($(du -m "$train" | cut -f1) MB; gzip $(du -m "$compressed" | cut -f1) MB)"
"$build/bin/read_data_tool" "$train"

hyperfine -N -w 1 -r "$runs" --export-json "$data/foundation.json" \
  -n "wc -w" "wc -w $train" \
  -n "DataLoader" "$build/bin/read_data_tool $train" \
  -n "DataLoader, gzip" "$build/bin/read_data_tool $compressed" \
  -n "forestScore" "$build/bin/forestScore $train $model $data/foundation.predictions"

python3 - "$data/foundation.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
wc, reader, score = results["wc -w"], results["DataLoader"], results["forestScore"]
packed = results["DataLoader, gzip"]
print(f"medians: wc -w {wc:.3f} s, DataLoader {reader:.3f} s, DataLoader on gzip {packed:.3f} s, forestScore {score:.3f} s")
print(f"DataLoader on gzip / DataLoader = {packed / reader:.2f} (decompression)")
print(f"DataLoader / wc -w = {reader / wc:.2f} (target <= 2)")
print(f"forestScore / DataLoader = {score / reader:.2f} (target <= 1.3)")
PY

echo "LinearSVM with the trainer's default alpha capacity (target < 20 MB):"
"$build/bin/linear_svm_memory_tool" 100001 10000000
/usr/bin/time -f "whole process: %M KB maximum resident" "$build/bin/linear_svm_memory_tool" 100001 10000000
/usr/bin/time -f "whole process: %M KB maximum resident (capacity 1 for comparison)" \
  "$build/bin/linear_svm_memory_tool" 100001 1
