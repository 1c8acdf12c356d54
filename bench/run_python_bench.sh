#!/usr/bin/env bash
# The Python module against scikit-learn: forest.LinearSVC against sklearn.svm.LinearSVC (same
# loss, C and tolerance, no intercept; fit time and primal objective) and forest.load_svmlight
# against sklearn.datasets.load_svmlight_file, on the manpages set (real bag-of-words: class 3,
# and its six classes one against the rest) and the foundation benchmark's 200k synthetic file.
# RUNS=3 by default; FOREST_BUILD_DIR, FOREST_BENCH_DIR as for every benchmark.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/bench/bench_environment.sh"

ensure_packages "${forest_python_packages[@]}"
build_targets generate_data_tool forest_python
ensure_foundation_data

# OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE slow numpy's kernels where they are set: neither side's
# solver uses BLAS, but the objectives are computed with numpy.
env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH="$build/python" RUNS="${RUNS:-3}" \
  /usr/bin/python3 "$forest_root/bench/python_bench.py" \
  "$forest_root/tests/data/manpages.train:3" "$forest_root/tests/data/manpages.train:all" \
  "$foundation_train"
