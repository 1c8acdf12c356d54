# Sourced by the benchmark scripts once they have set forest_root: the package installer of the
# build scripts, the build directory ($FOREST_BUILD_DIR, default build/ in the source tree) and the
# directory that keeps generated data between runs ($FOREST_BENCH_DIR, default /tmp/forest-bench).
source "$forest_root/scripts/ensure_packages.sh"
build="${FOREST_BUILD_DIR:-$forest_root/build}"
data="${FOREST_BENCH_DIR:-/tmp/forest-bench}"
