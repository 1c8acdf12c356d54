#!/usr/bin/env bash
# The trust-region solver (forestFit -s 2 -S 1) at the default thread count against one thread,
# with and without a competing load, built from BASE (default 23f9910, main before threads were
# chosen from the work) and from this tree:
#  - manpages (tests/data, 13,422 rows of about 7 non-zeros, 1 MB) with -l all (six classes);
#  - the generator's 200,000 x 100,000 file with 50 non-zeros per row (147 MB).
# The competing load is a second run of the same command at the same time, started again whenever
# it ends while the measured runs go on. Prints the medians of RUNS runs (default 5) as a table and
# checks that each tree's models are the same for one thread and the default.
# RUNS, BASE, FOREST_BUILD_DIR, FOREST_BENCH_DIR (default /tmp/forest-bench) as in the other
# scripts; generated files are reused.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-5}"
base="${BASE:-23f9910}"

ensure_packages hyperfine python3
build_targets generate_data_tool forestFit
build_base trust-region-threads "$base" forestFit

ensure_foundation_data
manpages="$forest_root/tests/data/manpages.train"
cd "$data"
echo "$(nproc) processors; load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

# The command of set $1 for the forestFit of the build directory $2, writing model $3.
command_for() {
  local fit
  fit="$(program_in_build "$2" forestFit)"
  case "$1" in
    manpages) echo "$fit -q 1 -s 2 -S 1 -l all $manpages $3" ;;
    200k) echo "$fit -q 1 -s 2 -S 1 $foundation_train $3" ;;
  esac
}

# median SET TREE BUILD THREADS LOAD: the median seconds of the set's command, FOREST_THREADS set
# to THREADS (unset for "default"), beside a second run of it when LOAD is "load".
median() {
  local set="$1" tree="$2" dir="$3" threads="$4" load="$5"
  local name="$set.$tree.$threads.$load"
  local environment=()
  [[ "$threads" == default ]] || environment=(env "FOREST_THREADS=$threads")
  local command
  command="${environment[*]} $(command_for "$set" "$dir" "$name.model")"
  local loader=""
  if [[ "$load" == load ]]; then
    # The loop ends its current run, by its id, when it is told to stop.
    (
      child=""
      trap '[[ -n "$child" ]] && kill "$child" 2>/dev/null; exit 0' TERM
      while :; do
        ${environment[@]+"${environment[@]}"} $(command_for "$set" "$dir" "$name.load.model") \
          >/dev/null 2>&1 &
        child=$!
        wait "$child" || true
      done
    ) &
    loader=$!
  fi
  hyperfine -N -w 1 -r "$runs" --export-json "$name.json" "$command" >/dev/null 2>&1
  if [[ -n "$loader" ]]; then
    kill "$loader"
    wait "$loader" 2>/dev/null || true
  fi
  python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["median"])' \
    "$name.json"
}

printf '| set | build | load | 1 thread (s) | default, %s threads (s) | default / 1 thread |\n' "$(nproc)"
printf '|---|---|---|---|---|---|\n'
for set in manpages 200k; do
  for tree in base new; do
    dir="$build"
    label="this tree"
    if [[ "$tree" == base ]]; then
      dir="$base_build"
      label="main $base"
    fi
    for load in none load; do
      one="$(median "$set" "$tree" "$dir" 1 "$load")"
      all="$(median "$set" "$tree" "$dir" default "$load")"
      ratio="$(python3 -c "print('%.2f' % ($all / $one))")"
      printf '| %s | %s | %s | %s | %s | %s |\n' "$set" "$label" \
        "$([[ $load == load ]] && echo 'a second run' || echo none)" "$one" "$all" "$ratio"
    done
    cmp -s "$set.$tree.1.none.model" "$set.$tree.default.none.model" ||
      { echo "FAILED: $label: the model of the default thread count differs from one thread's"; exit 1; }
  done
done
echo "models identical for one thread and the default thread count"
