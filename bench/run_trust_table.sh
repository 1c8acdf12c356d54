#!/usr/bin/env bash
# Training from the index at a cache of a tenth of the rows and at a cache holding every row, beside
# -s 1 and -s 2 on the whole file: test accuracy, whole-data ramp-loss objective (C = 1, T = 1, on
# the training file, by ramp_objective_tool), wall seconds and peak resident memory. The -s 0 rows
# are the mean of SEEDS runs (FOREST_SEED = 1..SEEDS; default 3, 1 on the 1M sets); -s 1 and -s 2
# run once at FOREST_SEED=1.
#
#   bash bench/run_trust_table.sh             # SETS (default: the shared sets, then the 1M sets)
#
# The shared sets are read from tests/data/; the 1M sets are those of run_indexed_table.sh, in
# $FOREST_BENCH_DIR/table-1000000 (made by it when missing). Indexes and models go to
# $FOREST_BENCH_DIR/trust.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"
sets="${SETS:-heart_scale:1 breast_cancer:1 digits:1 digits:3 manpages:3 dense:1 text:1 noisy:1}"
big="$data/table-1000000"
work="$data/trust"
mkdir -p "$work"
build_targets measure_run_tool ramp_objective_tool forestGrow forestFit forestScore

# Prints "wall rss_mb accuracy objective" of one forestFit run with the given arguments.
measure() {
  local train="$1" test="$2" label="$3" log="$work/run"
  shift 3
  "$build/bin/measure_run_tool" "$build/bin/forestFit" -l "$label" "$@" "$log.model" >"$log.out" 2>"$log.err" || true
  local line wall rss accuracy objective
  line="$(grep 'measure: ' "$log.err" | tail -n 1)"
  wall="$(measured_field wall_s "$line")"
  rss="$(measured_field max_rss_kb "$line")"
  accuracy="$(score_accuracy "$test" "$log.model" "$log.predictions")"
  objective="$("$build/bin/ramp_objective_tool" "$log.model" "$train" | sed -n 's/.*objective //p')"
  echo "$wall $((rss / 1024)) $accuracy $objective"
}

# The mean of each column over the lines on standard input.
mean() { awk '{ for (i = 1; i <= NF; ++i) s[i] += $i } END { printf "%.2f | %.0f | %.5f | %.1f", s[1]/NR, s[2]/NR, s[3]/NR, s[4]/NR }'; }

echo "| set | run | wall s | peak RSS MB | test accuracy | ramp objective |"
echo "|---|---|---|---|---|---|"
for entry in $sets; do
  set="${entry%%:*}" label="${entry##*:}"
  case "$set" in
    dense | text | noisy)
      train="$big/$set.train" test="$big/$set.test" tree=100000 seeds="${SEEDS:-1}" s1="-I 10" ;;
    *)
      train="$forest_root/tests/data/$set.train" test="$forest_root/tests/data/$set.test" seeds="${SEEDS:-3}" s1=""
      tree=$(($(wc -l <"$train") / 10 + 1)) ;;
  esac
  [[ -f "$train" ]] || N=1000000 SETS="$set" bash "$forest_root/bench/run_indexed_table.sh" >/dev/null
  rows=$(wc -l <"$train")
  index="$work/$set.index"
  [[ -f "$index/metainfo.txt" ]] || FOREST_SEED=1 "$build/bin/forestGrow" "$train" "$tree" 10 "$index" >/dev/null
  for cache in $((rows / 10)) "$rows"; do
    for seed in $(seq 1 "$seeds"); do
      FOREST_SEED=$seed measure "$train" "$test" "$label" -m "$cache" "$index"
    done | echo "| $set -l $label | -s 0 -m $cache | $(mean) |"
  done
  # shellcheck disable=SC2086
  echo "| $set -l $label | -s 1 $s1 | $(FOREST_SEED=1 measure "$train" "$test" "$label" -s 1 $s1 "$train" | mean) |"
  echo "| $set -l $label | -s 2 | $(FOREST_SEED=1 measure "$train" "$test" "$label" -s 2 "$train" | mean) |"
done
