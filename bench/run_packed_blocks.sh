#!/usr/bin/env bash
# Training from an index of one packed file per tree against one of one file per block, and this
# build's forestFit against a base build's (BASE_BUILD, a build directory of the version to compare
# with, e.g. main's), on the 1M sets of run_indexed_table.sh. For each set (SETS, default
# "dense text noisy") it runs, one after another, `forestFit -m $((N / 10)) INDEX MODEL` at
# FOREST_SEED=1:
#   base/files:  the base build on the index of one file per block (table-<N>/<set>.index);
#   this/files:  this build on the same index;
#   this/packed: this build on the packed index of the same file (packed/<set>.index, built here
#                by this forestGrow when missing).
# and prints wall seconds, user and system CPU seconds (the machine may be shared: CPU time is the
# steadier figure), peak RSS, bytes read (rchar, and in file sizes of the training file),
# whether the model equals the base's byte for byte, and, for the sets in STRACE_SETS (default
# "dense"), the openat calls of a second run under `strace -f -c -e trace=openat`.
#
#   BASE_BUILD=/path/to/base/build bash bench/run_packed_blocks.sh   # N, SETS, STRACE_SETS
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"
: "${BASE_BUILD:?set BASE_BUILD to the build directory of the version to compare with}"
n="${N:-1000000}"
sets="${SETS:-dense text noisy}"
strace_sets="${STRACE_SETS:-dense}"
table="$data/table-$n"
packed="$data/packed"
work="$data/packed-runs"

build_targets measure_run_tool forestGrow forestFit
mkdir -p "$packed" "$work"
base_grow="$(program_in_build "$BASE_BUILD" forestGrow)"
base_fit="$(program_in_build "$BASE_BUILD" forestFit)"

# One row: the named run of the given forestFit on the given index.
row() {
  local set="$1" name="$2" fit="$3" index="$4"
  local log="$work/$set.${name//\//-}"
  FOREST_SEED=1 /usr/bin/time -f "cpu: user=%U sys=%S" -o "$log.cpu" \
    "$build/bin/measure_run_tool" "$fit" -m "$((n / 10))" "$index" "$log.model" \
    >"$log.out" 2>"$log.err" || true
  local measure wall user sys rss rchar status same openat="-"
  measure="$(grep 'measure: ' "$log.err" | tail -n 1)"
  user="$(sed -n 's/.*user=\([0-9.]*\).*/\1/p' "$log.cpu")"
  sys="$(sed -n 's/.*sys=\([0-9.]*\).*/\1/p' "$log.cpu")"
  wall="$(measured_field wall_s "$measure")"
  rss="$(measured_field max_rss_kb "$measure")"
  rchar="$(measured_field rchar "$measure")"
  status="$(measured_field exit "$measure")"
  same="-"
  if [[ "$name" != base/files ]]; then
    cmp -s "$log.model" "$work/$set.base-files.model" && same=yes || same=no
  fi
  if [[ " $strace_sets " == *" $set "* ]]; then
    openat="$(FOREST_SEED=1 strace -f -c -e trace=openat -o "$log.strace" \
      "$fit" -m "$((n / 10))" "$index" "$log.strace-model" >/dev/null 2>&1 || true
      awk '$NF == "openat" {print $4}' "$log.strace")"
    rm -f "$log.strace-model"
  fi
  local size
  size="$(stat -c %s "$table/$set.train")"
  echo "| $set | $name | $status | $wall | $user | $sys | $((rss / 1024)) | $((rchar / 1048576)) | $(awk -v r="$rchar" -v s="$size" 'BEGIN {printf "%.1f", r / s}') | $openat | $same |"
}

echo "| set | build/layout | exit | wall s | user s | sys s | peak RSS MB | read MB | read, in file sizes | openat | model = base's |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for set in $sets; do
  if [[ ! -f "$table/$set.index/metainfo.txt" ]]; then
    FOREST_LAYOUT=files "$base_grow" "$table/$set.train" "$((n / 10))" 10 \
      "$table/$set.index" >/dev/null
  fi
  if [[ ! -f "$packed/$set.index/metainfo.txt" ]]; then
    "$build/bin/forestGrow" "$table/$set.train" "$((n / 10))" 10 "$packed/$set.index" >/dev/null
  fi
  row "$set" base/files "$base_fit" "$table/$set.index"
  row "$set" this/files "$build/bin/forestFit" "$table/$set.index"
  row "$set" this/packed "$build/bin/forestFit" "$packed/$set.index"
done
