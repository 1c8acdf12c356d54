#!/usr/bin/env bash
# Scoring with models of hashed features, before and after the scorers' compact weights, side by
# side in one run: forestScore on one thread (FOREST_THREADS=1) with the generator's hidden model of
# the 200,000 x 100,000 file (147 MB), dense, and with its hashed twin (every index i spread to
# 21474 i + 7, so the dimension is 2^31 - 1 and the order of the features, and so every decision
# value, is unchanged), each built from BASE (default d4057ec, main before them) and from this tree.
# Checks that all four wrote the same predictions and printed the same measures, prints the peak
# resident memory of each, then the hyperfine medians.
# RUNS (default 10), BASE, FOREST_BUILD_DIR, FOREST_BENCH_DIR (default /tmp/forest-bench).
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

runs="${RUNS:-10}"
base="${BASE:-d4057ec}"

ensure_packages hyperfine python3
build_targets generate_data_tool forestScore

build_base compact-model "$base" forestScore

ensure_foundation_data
train="$foundation_train"
cd "$data"
if [[ ! -f hashed.train || ! -f hashed.model ]]; then
  python3 - "$train" foundation.model <<'PY'
import re, sys
spread = re.compile(rb"(\d+):")
def hashed(text):
    return spread.sub(lambda m: str(int(m.group(1)) * 21474 + 7).encode() + b":", text)
with open(sys.argv[1], "rb") as data, open("hashed.train", "wb") as out:
    for line in data:
        label, _, features = line.partition(b" ")
        out.write(label + (b" " + hashed(features) if features else b""))
header, _, weights = open(sys.argv[2], "rb").read().split(b"\n", 2)
open("hashed.model", "wb").write(header + b"\n2147483647\n" + hashed(weights))
PY
fi

export FOREST_THREADS=1
declare -A program=([base]="$(program_in_build "$base_build" forestScore)" [new]="$build/bin/forestScore")
for build_name in base new; do
  for model in foundation hashed; do
    input="$train"
    [[ $model == hashed ]] && input=hashed.train
    python3 - "${program[$build_name]}" "$input" "$model.model" "compact.$build_name.$model" <<'PY'
import resource, subprocess, sys
program, data, model, out = sys.argv[1:]
with open(out + ".out", "wb") as printed:
    subprocess.run([program, data, model, out + ".predictions"], stdout=printed, check=True)
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"{out}: peak resident {peak / 1024:.0f} MB")
PY
  done
done
for run in compact.base.hashed compact.new.foundation compact.new.hashed; do
  cmp compact.base.foundation.predictions "$run.predictions"
  cmp compact.base.foundation.out "$run.out"
done
echo "predictions and printed measures identical"
hyperfine -N -w 1 -r "$runs" \
  -n "base $base, dense model" "${program[base]} $train foundation.model compact.base.foundation.predictions" \
  -n "this tree, dense model" "${program[new]} $train foundation.model compact.new.foundation.predictions" \
  -n "base $base, hashed model" "${program[base]} hashed.train hashed.model compact.base.hashed.predictions" \
  -n "this tree, hashed model" "${program[new]} hashed.train hashed.model compact.new.hashed.predictions"
