#!/usr/bin/env bash
# Fails, listing them, when a private or protected data member of a class does not end in _. The
# rule: every data member of a class (one with private or protected members, or whose member
# functions keep state) ends in _; the public fields of a plain record struct do not. clang-tidy
# tells a class from a struct only by access, so it checks the private and protected members.
# Runs over every file of the build's compile_commands.json (the fuzz harnesses only in a build
# configured with FOREST_FUZZ=ON). FOREST_BUILD_DIR overrides the build directory (default build/
# in the source tree); arguments narrow the run to the files whose paths match them (grep -E).
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/scripts/ensure_packages.sh"
ensure_packages clang-tidy

build="${FOREST_BUILD_DIR:-$forest_root/build}"
[[ -f "$build/compile_commands.json" ]] || configure_build "$build"

config="{Checks: '-*,readability-identifier-naming', CheckOptions: [
  {key: readability-identifier-naming.PrivateMemberSuffix, value: '_'},
  {key: readability-identifier-naming.ProtectedMemberSuffix, value: '_'}]}"
header_filter="^$forest_root/(bench|common|fuzz|index|model|python|solvers|tests|tools|train)/"

pattern="."
(($# > 0)) && pattern="$(IFS='|'; echo "$*")"
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  sort -u | grep -E -- "$pattern" || true)
if ((${#files[@]} == 0)); then
  echo "No file of $build/compile_commands.json matches: $pattern" >&2
  exit 1
fi

output="$(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$(nproc)" -n 8 clang-tidy -p "$build" --quiet --config="$config" \
    --header-filter="$header_filter" 2>/dev/null || true)"
if errors="$(grep -E ': error: ' <<<"$output")"; then
  echo "clang-tidy could not read every file:" >&2
  sort -u <<<"$errors" >&2
  exit 1
fi
if findings="$(grep -E ': warning: invalid case style for (private|protected) member' <<<"$output")"; then
  echo "Data members of classes that do not end in _:" >&2
  sort -u <<<"$findings" | sed "s|^$forest_root/||" >&2
  exit 1
fi
