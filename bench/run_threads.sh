#!/usr/bin/env bash
# Speed-ups by thread count (FOREST_THREADS) on the generator's 200,000 x 100,000 file with 50
# non-zeros per row (147 MB): each parallel program at 1, 2, 4, 8 and all threads, side by side in
# one hyperfine run per program, then the speed-ups over one thread and a check that every thread
# count wrote the same output byte for byte.
# Programs timed: forestFit -s 2 -S 1 (the trust-region solver), forestScore with the generator's
# hidden model (its printed measures are compared too), forestScoreTrace with that model given eight
# times and its picture.
# RUNS (default 3), FOREST_BUILD_DIR, FOREST_BENCH_DIR (default /tmp/forest-bench) as in the other
# scripts; generated files are reused.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-3}"
all="$(nproc)"
counts=(1 2 4 8)
((all > 8)) && counts+=("$all")

ensure_packages hyperfine python3
build_targets generate_data_tool forestFit forestScore forestScoreTrace

ensure_foundation_data
train="$foundation_train"
echo "data file: $train ($(du -m "$train" | cut -f1) MB); $all processors available (load: $(cut -d' ' -f1-3 /proc/loadavg))"
cd "$data"

# times NAME OUTPUT COMMAND...: hyperfine over the thread counts; each run writes OUTPUT.N, which
# stands in COMMAND for the word OUTPUT, or after it when COMMAND has none.
times() {
  local name="$1" output="$2"
  shift 2
  local commands=()
  for n in "${counts[@]}"; do
    local command="$*"
    [[ " $command " == *" OUTPUT "* ]] || command+=" OUTPUT"
    commands+=(-n "$n" "env FOREST_THREADS=$n ${command/OUTPUT/${output}.$n}")
  done
  echo "== $name"
  hyperfine -N -w 1 -r "$runs" --export-json "threads.$output.json" "${commands[@]}" >/dev/null
  python3 - "threads.$output.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
one = results[0]["median"]
print(f"{'threads':>8} {'median s':>9} {'speed-up':>9}")
for r in results:
    print(f"{r['command']:>8} {r['median']:9.2f} {one / r['median']:9.2f}")
PY
  for n in "${counts[@]}"; do
    cmp -s "${output}.1" "${output}.$n" || { echo "FAILED: ${output}.$n differs from ${output}.1"; exit 1; }
  done
  echo "outputs identical for threads ${counts[*]}"
}

times "forestFit -s 2 -S 1" threads.tr.model "$build/bin/forestFit" -q 1 -s 2 -S 1 "$train"

score="$build/bin/forestScore"
times "forestScore" threads.predictions "$score" "$train" "$foundation_model"
for n in "${counts[@]}"; do
  FOREST_THREADS="$n" "$score" "$train" "$foundation_model" threads.predictions >"threads.score.$n"
  cmp -s threads.score.1 "threads.score.$n" || { echo "FAILED: forestScore printed other measures on $n threads"; exit 1; }
done
echo "printed measures identical for threads ${counts[*]}"

models=()
for _ in 1 2 3 4 5 6 7 8; do models+=("$foundation_model"); done
times "forestScoreTrace, 8 models" threads.trace.svg "$build/bin/forestScoreTrace" -p OUTPUT "$train" "${models[@]}"
