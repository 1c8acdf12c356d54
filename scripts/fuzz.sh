#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (installed with its runtime libraries when
# missing), makes their seed corpora from the test data sets and from an index and
# a model built from them, and runs every harness for a bounded time. A crash, a leak, a timeout
# or an out-of-memory report fails the script; libFuzzer leaves the input that caused it as
# crash-*, leak-*, timeout-* or oom-* in the build directory's fuzz-artifacts/.
#
# Usage: [FUZZ_JOBS=n] scripts/fuzz.sh [seconds_per_harness] [build_dir]
#   (defaults: 1 harness at a time, 10 s, build-fuzz in the source tree)
# The corpus each run grows is kept in build_dir/fuzz-corpus/<harness>, so later runs start from it.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-10}"
build_dir="${2:-$source_dir/build-fuzz}"
data_dir="$source_dir/tests/data"
build_jobs="$(( $(nproc) < 8 ? $(nproc) : 8 ))"

source "$source_dir/scripts/ensure_packages.sh"
# libFuzzer comes with clang's runtime libraries; OpenMP for clang is libomp.
ensure_packages clang libclang-rt-14-dev libomp-14-dev

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DFOREST_FUZZ=ON -DBUILD_TESTING=OFF \
  -DFOREST_BUILD_BENCH=OFF >/dev/null
harnesses=()
for source in "$source_dir"/fuzz/*_fuzzer.cpp; do harnesses+=("$(basename "$source" .cpp)"); done
cmake --build "$build_dir" -j "$build_jobs" --target forestGrow forestFit "${harnesses[@]}"

# Seeds: small slices of real files, regenerated on every run.
seeds="$build_dir/fuzz-seeds"
work="$build_dir/fuzz-work"
rm -rf "$seeds" "$work"
mkdir -p "$work"
for harness in "${harnesses[@]}"; do mkdir -p "$seeds/$harness"; done
# Hand-written edge cases, committed in fuzz/seeds/<harness>/.
for dir in "$source_dir"/fuzz/seeds/*/; do
  cp "$dir"* "$seeds/$(basename "$dir")/"
done

for file in "$data_dir"/*.train "$data_dir"/*.test "$data_dir"/heart_scale; do
  n=0
  head -n 20 "$file" | while IFS= read -r line; do
    n=$((n + 1))
    printf '%s' "$line" >"$seeds/data_line_fuzzer/$(basename "$file").$n"
  done
  head -c 3000 "$file" >"$seeds/data_loader_fuzzer/$(basename "$file")"
done

# An index of small trees (so its block files are small) in both layouts, and a model trained on
# the same data. The block fuzzer reads each seed as a block file and as a packed tree file.
train="$data_dir/heart_scale.train"
"$build_dir/bin/forestGrow" "$train" 40 4 "$work/index" >/dev/null
FOREST_LAYOUT=files "$build_dir/bin/forestGrow" "$train" 40 4 "$work/index-files" >/dev/null
(cd "$work" && "$build_dir/bin/forestFit" -s 1 "$train" heart.model >/dev/null 2>&1)
cp "$work/heart.model" "$seeds/model_file_fuzzer/heart.model"
for block in "$work"/index-files/tree0/r*; do
  cp "$block" "$seeds/block_file_fuzzer/tree0.$(basename "$block")"
done
for k in 0 1 2; do
  cp "$work/index/tree$k/blocks" "$seeds/block_file_fuzzer/tree$k.blocks"
done
head -c 2000 "$work/index/random" >"$seeds/instance_records_fuzzer/random.head"
for k in 0 1 2; do
  { cat "$work/index/metainfo.txt"; printf '\0'; cat "$work/index/tree$k/metainfo.txt"; } \
    >"$seeds/index_metadata_fuzzer/tree$k"
done

artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$artifacts"
# Runs one harness; its log is build_dir/fuzz-<harness>.log.
run_harness() {
  local harness="$1" corpus="$build_dir/fuzz-corpus/$1"
  mkdir -p "$corpus"
  # New inputs go to the corpus (the first directory); the seeds are read only. The printed
  # statistics end with executions, coverage (cov) and features (ft).
  "$build_dir/bin/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$harness-" "$corpus" "$seeds/$harness" \
    >"$build_dir/fuzz-$harness.log" 2>&1
}
# FUZZ_JOBS harnesses run at the same time (default 1, one after the other).
parallel="${FUZZ_JOBS:-1}"
declare -A pids=()
for harness in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "== $harness: $seconds s"
  run_harness "$harness" &
  pids[$harness]=$!
done
failed=0
for harness in "${harnesses[@]}"; do
  if wait "${pids[$harness]}"; then
    echo "== $harness"
    grep -E "^#[0-9]+[[:space:]]+DONE" "$build_dir/fuzz-$harness.log" | tail -n 1 || true
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build_dir/fuzz-$harness.log" || true
  else
    tail -n 60 "$build_dir/fuzz-$harness.log"
    echo "fuzz: $harness failed; the input is in $artifacts"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ] || { echo "fuzz: $failed of ${#harnesses[@]} failed"; exit 1; }
echo "Each harness ran ${seconds} s without a finding."
echo "fuzz: ${#harnesses[@]} passed, 0 failed"
