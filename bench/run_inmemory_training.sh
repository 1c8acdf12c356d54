#!/usr/bin/env bash
# In-memory training benchmarks on the generator's 200,000 x 100,000 x 50 file:
# - forestFit -s 2 -S 0 -e 0.1 (no relaxation): total time, passes, peak memory, test accuracy, and
#   the reading and the solver timed apart (inmemory_training_bench);
# - forestFit -s 1 (CCCP relaxation) on the same kind of file with 5% flipped labels: time, outer
#   iterations, final |out|. OUTER_MAX_ITER (default 1000, the program's default) bounds its -I.
# Generated files go to $FOREST_BENCH_DIR (default /tmp/forest-bench) and are reused.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

outer="${OUTER_MAX_ITER:-1000}"

ensure_packages time
build_targets generate_data_tool forestFit forestScore inmemory_training_bench

mkdir -p "$data"
clean="$data/inmemory.clean.train"
noisy="$data/inmemory.noisy.train"
test="$data/inmemory.clean.test"
if [[ ! -f "$clean" || ! -f "$test" ]]; then
  "$build/bin/generate_data_tool" -o "$clean" -t "$test" -m 20000 -n 200000 -d 100000 -k 50 -s 7
fi
if [[ ! -f "$noisy" ]]; then
  "$build/bin/generate_data_tool" -o "$noisy" -n 200000 -d 100000 -k 50 -p 0.05 -s 7
fi

# Runs forestFit under GNU time; prints its summary, wall time and peak memory.
fit() {
  local log="$1"
  shift
  /usr/bin/time -f "wall %e s, user %U s, peak memory %M kB" -o "$log.time" \
    "$build/bin/forestFit" "$@" >"$log.out" 2>"$log.err"
  grep -E "^(train time|iter|#SV)=" "$log.out"
  cat "$log.time"
}

echo "== forestFit -s 2 -S 0 -e 0.1 $clean"
fit "$data/inmemory.s2" -s 2 -S 0 -e 0.1 "$clean" "$data/inmemory.s2.model"
"$build/bin/forestScore" "$test" "$data/inmemory.s2.model" "$data/inmemory.s2.predictions"

echo "== reading and solving apart (no relaxation, tolerance 0.1)"
"$build/bin/inmemory_training_bench" "$clean"

echo "== forestFit -s 1 -S 0 -I $outer $noisy (5% flipped labels)"
fit "$data/inmemory.s1" -s 1 -S 0 -I "$outer" "$noisy" "$data/inmemory.s1.model"
echo "statistics lines: $(grep -c '^|out|=' "$data/inmemory.s1.out")"
echo "first: $(grep '^|out|=' "$data/inmemory.s1.out" | head -1)"
echo "last:  $(grep '^|out|=' "$data/inmemory.s1.out" | tail -1)"
