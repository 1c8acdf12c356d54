#!/usr/bin/env bash
# Builds the whole suite, the Python module included, and runs every test, the module's pytest
# tests among them. The README's test command; CI runs it too, and with CI=true a compiler warning
# fails the build. FOREST_BUILD_DIR overrides the build directory (default build/ in the source
# tree).
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/scripts/ensure_packages.sh"

build="${FOREST_BUILD_DIR:-$forest_root/build}"
jobs="$(nproc)"
ensure_packages "${forest_python_packages[@]}"
configure_build "$build" "$forest_root" "$(warnings_as_errors)"
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
