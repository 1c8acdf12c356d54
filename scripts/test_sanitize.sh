#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer in its own build
# directory and runs every test there. The end-to-end tests start the instrumented programs, so a
# memory fault or undefined behaviour in any program fails the test that ran it. With CI=true a
# compiler warning fails the build.
#
# Usage: scripts/test_sanitize.sh [build_dir]   (default: build-sanitize in the source tree)
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$source_dir/build-sanitize}"
jobs="$(nproc)"
source "$source_dir/scripts/ensure_packages.sh"
ensure_packages

# A sanitizer report must not pass for the programs' own failure exit (status 1): it exits 86.
# Leaks are reported at exit; a report aborts the test that produced it.
export ASAN_OPTIONS="exitcode=86:detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="exitcode=86:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="exitcode=86"

# -O1 with line tables only: half the build time of -O2 -g on two cores, readable reports, and the
# assertions stay on (no NDEBUG).
cmake -S "$source_dir" -B "$build_dir" -DFOREST_SANITIZE=ON -DFOREST_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "$(warnings_as_errors)" >/dev/null
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure
