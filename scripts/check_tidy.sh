#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the sources of the libraries and programs
# (common model solvers train index tools, and the headers they include) and fails, listing them,
# on any finding. The compile commands come from a build directory that is only configured, not
# built; the files are checked on every processor at once.
#
# Usage: scripts/check_tidy.sh [build_dir]   (default: build-tidy in the source tree)
# One file: clang-tidy -p build-tidy FILE. A false positive gets // NOLINT(check): reason.
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$forest_root/build-tidy}"
source "$forest_root/scripts/ensure_packages.sh"
ensure_packages clang-tidy

configure_build "$build" "$forest_root" -DBUILD_TESTING=OFF -DFOREST_BUILD_BENCH=OFF
report="$build/clang-tidy.log"
# run-clang-tidy takes a regular expression of the paths: the root's own characters are escaped.
root_pattern="$(sed 's/[][\\.^$*+?(){}|]/\\&/g' <<<"$forest_root")"
status=0
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "^$root_pattern/(common|model|solvers|train|index|tools)/" \
  >"$report" 2>&1 || status=$?
# A header's finding comes once for every file that includes it; colours are dropped.
findings="$(sed 's/\x1b\[[0-9;]*m//g' "$report" | grep -E '^/.+:[0-9]+:[0-9]+: (warning|error): ' | sort -u || true)"
if [[ -n "$findings" ]]; then
  echo "clang-tidy: $(wc -l <<<"$findings") findings (the whole report: $report):" >&2
  echo "${findings//$forest_root\//}" >&2
  exit 1
fi
if ((status != 0)); then
  echo "clang-tidy failed (status $status); its report: $report" >&2
  tail -n 40 "$report" >&2
  exit 1
fi
echo "clang-tidy: no finding"
