#!/usr/bin/env bash
# forestGrow within its memory budget (FOREST_MEMORY) on the three 1M-row sets of
# run_indexed_table.sh (dense, text, noisy; tree size N/10, width 10) at the default thread count:
# with the default budget, with a third of it, and with a third of the peak the default run took
# (a budget that holds fewer trees than the threads), beside reading the file once (dd, warm, and
# read_data_tool, which parses it as a single reader). With BASE=<commit>, forestGrow of that
# commit runs beside them. The runs of a set alternate, RUNS rounds (default 3); prints one markdown
# table of the median wall time, the largest peak resident memory, and the wall time against
# read_data_tool's, and checks that every run wrote the same index.
#
#   bash bench/run_grow_memory.sh        # N (default 1000000), SETS, RUNS, BASE; FOREST_BUILD_DIR,
#                                        # FOREST_BENCH_DIR
#
# Needs $FOREST_BENCH_DIR/table-<N>/<set>.train (bash bench/run_indexed_table.sh writes them); the
# indexes go to $FOREST_BENCH_DIR/budget.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

n="${N:-1000000}"
tree_size="$((n / 10))"
sets="${SETS:-dense text noisy}"
runs="${RUNS:-3}"
tables="$data/table-$n"
work="$data/budget"

ensure_packages python3
build_targets measure_run_tool memory_budget_tool read_data_tool forestGrow
grow="$build/bin/forestGrow"
base_grow=""
if [[ -n "${BASE:-}" ]]; then
  build_base grow-memory "$BASE" forestGrow
  base_grow="$(program_in_build "$base_build" forestGrow)"
fi
mkdir -p "$work"

# The default budget, as forestGrow reckons it: half of the memory the process may use.
default_budget="$(env -u FOREST_MEMORY "$build/bin/memory_budget_tool")"
echo "default budget: $default_budget bytes ($((default_budget >> 20)) MB), $(nproc) processors"

# Runs one measured command; appends "name wall_s max_rss_kb" to $log.
measure() {
  local name="$1"
  shift
  local line
  line="$("$build/bin/measure_run_tool" "$@" 2>&1 >/dev/null | grep 'measure: ' | tail -n 1)"
  [[ "$line" == *"exit=0"* ]] || { echo "$name failed: $line" >&2; exit 1; }
  echo "$name $(measured_field wall_s "$line") $(measured_field max_rss_kb "$line")" >>"$log"
}

grow_run() {
  local name="$1" memory="$2" program="$3"
  rm -rf "$work/$set.$name.index"
  if [[ -n "$memory" ]]; then
    measure "$name" env FOREST_QUIET=1 FOREST_MEMORY="$memory" "$program" "$train" "$tree_size" 10 "$work/$set.$name.index"
  else
    measure "$name" env FOREST_QUIET=1 "$program" "$train" "$tree_size" 10 "$work/$set.$name.index"
  fi
}

echo "| set | run | FOREST_MEMORY | wall s (median) | peak RSS MB (largest) | wall / read_data_tool |"
echo "|---|---|---|---|---|---|"
for set in $sets; do
  train="$tables/$set.train"
  [[ -f "$train" ]] || { echo "missing $train: run bench/run_indexed_table.sh first" >&2; exit 1; }
  log="$work/$set.measures"
  : >"$log"
  tight=""
  for ((round = 0; round < runs; ++round)); do
    cat "$train" >/dev/null  # warm
    measure "dd" dd if="$train" of=/dev/null bs=1M
    measure "read_data_tool" "$build/bin/read_data_tool" "$train"
    [[ -n "$base_grow" ]] && grow_run base "" "$base_grow"
    grow_run default "" "$grow"
    if [[ -z "$tight" ]]; then
      tight="$(($(grep '^default ' "$log" | head -n 1 | cut -d' ' -f3) * 1024 / 3))"
    fi
    grow_run third "$((default_budget / 3))" "$grow"
    grow_run tight "$tight" "$grow"
  done
  for name in $( [[ -n "$base_grow" ]] && echo base) third tight; do
    diff -r "$work/$set.default.index" "$work/$set.$name.index" >/dev/null ||
      { echo "$set: the $name index differs from the default one" >&2; exit 1; }
  done
  python3 - "$log" "$set" "$default_budget" "$tight" <<'EOF'
import statistics, sys
log, name, default, tight = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
runs = {}
for line in open(log):
    run, wall, rss = line.split()
    runs.setdefault(run, []).append((float(wall), int(rss)))
read = statistics.median(w for w, _ in runs["read_data_tool"])
budgets = {"default": "default (%d MB)" % (default >> 20), "third": "%d MB" % ((default // 3) >> 20),
           "tight": "%d MB" % (tight >> 20), "base": "-", "dd": "-", "read_data_tool": "-"}
labels = {"base": "forestGrow, base", "default": "forestGrow", "third": "forestGrow",
          "tight": "forestGrow", "dd": "dd (warm)", "read_data_tool": "read_data_tool"}
for run in ("dd", "read_data_tool", "base", "default", "third", "tight"):
    if run not in runs:
        continue
    wall = statistics.median(w for w, _ in runs[run])
    rss = max(r for _, r in runs[run]) // 1024
    print("| %s | %s | %s | %.2f | %d | %.1f |" % (name, labels[run], budgets[run], wall, rss, wall / read))
EOF
done
