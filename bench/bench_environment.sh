# Sourced by the benchmark scripts once they have set forest_root: the package installer of the
# build scripts, the build directory ($FOREST_BUILD_DIR, default build/ in the source tree) and the
# directory that keeps generated data between runs ($FOREST_BENCH_DIR, default /tmp/forest-bench).
source "$forest_root/scripts/ensure_packages.sh"
build="${FOREST_BUILD_DIR:-$forest_root/build}"
data="${FOREST_BENCH_DIR:-/tmp/forest-bench}"

# This tree's build directory ($build) with the targets named built.
build_targets() {
  build_targets_in "$build" "$forest_root" "$@"
}

# The accuracy that this tree's forestScore prints for the test file $1 and the model $2, writing
# the predictions to $3.
score_accuracy() {
  "$build/bin/forestScore" "$1" "$2" "$3" | sed -n 's/^accuracy= //p'
}

# The value of field $1 (wall_s, max_rss_kb, ...) in the "measure: " line $2 of measure_run_tool.
measured_field() {
  sed -n "s/.*$1=\\([0-9.-]*\\).*/\\1/p" <<<"$2"
}

# The whole-data checks that forestFit -s 0 printed to the standard error file $1: sets checks
# (their count), and violators and objective of the last one (empty without a check).
read_checks() {
  local last
  checks="$(grep -c '^check .* instances, ' "$1" || true)"
  last="$(grep '^check .* instances, ' "$1" | tail -n 1 || true)"
  violators="$(sed -n 's/.* instances, \([0-9]*\) violators.*/\1/p' <<<"$last")"
  objective="$(sed -n 's/.*ramp-loss objective \([0-9.e+-]*\),.*/\1/p' <<<"$last")"
}

# The generator's 200,000 x 100,000 x 50 file (147 MB) and its hidden model, made once: sets
# foundation_train and foundation_model. REQUIRES generate_data_tool built.
ensure_foundation_data() {
  foundation_train="$data/foundation.train"
  foundation_model="$data/foundation.model"
  mkdir -p "$data"
  if [[ ! -f "$foundation_train" || ! -f "$foundation_model" ]]; then
    "$build/bin/generate_data_tool" -o "$foundation_train" -w "$foundation_model" \
      -n 200000 -d 100000 -k 50 -p 0.05 -b 0.5 -s 1
  fi
}

# The sources of commit $2, extracted once into $data/$1-base-$2 for a before-and-after build:
# sets base_source.
extract_base_sources() {
  base_source="$data/$1-base-$2"
  if [[ ! -d "$base_source" ]]; then
    mkdir -p "$base_source"
    git -C "$forest_root" archive "$2" | tar -x -C "$base_source"
  fi
}

# The build of commit $2 (sources extracted as by extract_base_sources $1 $2) with the targets
# after them built: sets base_source, and base_build to its build directory.
build_base() {
  local name="$1" commit="$2"
  shift 2
  extract_base_sources "$name" "$commit"
  base_build="$base_source/build"
  build_targets_in "$base_build" "$base_source" "$@"
}

# The path of program $2 in the build directory $1, which may be of an older commit: programs are
# in its bin/ since they share one folder, and in the folder of their main before.
program_in_build() {
  local folder
  for folder in bin tools train index bench; do
    if [[ -x "$1/$folder/$2" ]]; then
      echo "$1/$folder/$2"
      return
    fi
  done
  echo "$2 is not built in $1" >&2
  return 1
}
