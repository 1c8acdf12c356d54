#!/usr/bin/env bash
# Trust-region solver and trace scorer benchmarks on the generator's 200,000 x 100,000 file with 50
# non-zeros per row:
#  1. forestFit -s 2 -S 1: wall time, Newton iterations (accepted steps), CG iterations (Hessian
#     products, summed over the iteration lines), against reading the file alone.
#  2. forestScoreTrace with 50 snapshots of a traced run on the same file, against reading the file
#     once plus the 50 x 200,000 decision values computed in memory (target: at most 1.5 times).
# Generated files go to $FOREST_BENCH_DIR (default /tmp/forest-bench) and are reused.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-3}"

ensure_packages hyperfine python3
build_targets generate_data_tool read_data_tool trace_dot_products_tool forestFit forestScoreTrace

mkdir -p "$data"
train="$data/trust_region.train"
if [[ ! -f "$train" ]]; then
  "$build/bin/generate_data_tool" -o "$train" -n 200000 -d 100000 -k 50 -p 0.05 -b 0.5 -s 1
fi
echo "data file: $train ($(du -m "$train" | cut -f1) MB)"
cd "$data"

echo "== forestFit -s 2 -S 1"
"$build/bin/forestFit" -s 2 -S 1 "$train" tr.model >tr.out
grep -E '^iter ' tr.out | tail -3
python3 - tr.out <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
steps = [l for l in lines if l.startswith("iter ") and " CG " in l]
cg = sum(int(l.rsplit("CG", 1)[1]) for l in steps)
newton = next(int(l.split("=")[1]) for l in lines if l.startswith("iter="))
print(f"Newton iterations (accepted) {newton}, trust-region iterations {len(steps)}, CG iterations {cg}")
PY
hyperfine -N -w 1 -r "$runs" --export-json tr.json \
  -n "read file" "$build/bin/read_data_tool $train" \
  -n "forestFit -s 2 -S 1" "$build/bin/forestFit -s 2 -S 1 $train tr.model"

echo "== forestScoreTrace, 50 snapshots"
trace=cd.model.s2.S2.m10000000.dir
if [[ ! -d "$trace" ]] || (($(ls "$trace" | wc -l) < 50)); then
  rm -rf "$trace"
  # Coordinate descent takes a snapshot after every pass (-t -1: at every hook).
  "$build/bin/forestFit" -s 2 -S 2 -i 60 -t -1 "$train" cd.model >/dev/null 2>&1
fi
mapfile -t snapshots < <(ls "$trace" | sort -g | head -50 | sed "s|^|$trace/|")
echo "${#snapshots[@]} snapshots, $(du -cm "${snapshots[@]}" | tail -1 | cut -f1) MB"
"$build/bin/trace_dot_products_tool" "$train" "${snapshots[@]}" | tee dots.txt
hyperfine -N -w 1 -r "$runs" --export-json trace.json \
  -n "read file" "$build/bin/read_data_tool $train" \
  -n "forestScoreTrace" "$build/bin/forestScoreTrace $train ${snapshots[*]}"

python3 - tr.json trace.json dots.txt <<'PY'
import json, re, sys
def medians(path):
    return {r["command"]: r["median"] for r in json.load(open(path))["results"]}
fit, trace = medians(sys.argv[1]), medians(sys.argv[2])
dots = float(re.search(r"in ([0-9.]+) s", open(sys.argv[3]).read()).group(1))
print(f"forestFit -s 2 -S 1: {fit['forestFit -s 2 -S 1']:.2f} s (reading the file alone {fit['read file']:.2f} s)")
floor = trace["read file"] + dots
print(f"forestScoreTrace: {trace['forestScoreTrace']:.2f} s; reading once {trace['read file']:.2f} s"
      f" + decision values {dots:.2f} s = {floor:.2f} s; ratio {trace['forestScoreTrace'] / floor:.2f} (target <= 1.5)")
PY
