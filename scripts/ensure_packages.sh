# Sourced by the scripts in this folder: installs the Debian packages the build needs when any
# is missing (as root, or through sudo).
forest_packages=(cmake make g++ libgtest-dev libbenchmark-dev libblas-dev zlib1g-dev librsvg2-bin man-db)
# The Python module (python/) and its tests, which run Debian's python3.
forest_python_packages=(pybind11-dev python3-dev python3-numpy python3-scipy python3-sklearn
  python3-pytest)

ensure_packages() {
  local missing=() package
  for package in "${forest_packages[@]}" "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  local sudo=()
  [[ "$(id -u)" == 0 ]] || sudo=(sudo)
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# Configures the build directory $1 of the sources $2 (default: this tree), RelWithDebInfo unless
# CMAKE_BUILD_TYPE says otherwise; further arguments go to cmake.
configure_build() {
  cmake -S "${2:-$forest_root}" -B "$1" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
    "${@:3}" >/dev/null
}

# Configures the build directory $1 of the sources $2 and builds the targets after them, quietly.
build_targets_in() {
  local build_dir="$1" source_dir="$2"
  shift 2
  configure_build "$build_dir" "$source_dir"
  cmake --build "$build_dir" -j"$(nproc)" --target "$@" >/dev/null
}

# The cmake setting of -Werror for the suite's builds: on under CI (CI=true), off elsewhere, given
# every time so that a build directory used by both follows the run at hand.
warnings_as_errors() {
  if [[ "${CI:-}" == true ]]; then echo -DFOREST_WERROR=ON; else echo -DFOREST_WERROR=OFF; fi
}
