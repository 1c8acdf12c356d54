#!/usr/bin/env bash
# Fails, listing them, when a C++ file of the repository is not laid out as .clang-format says.
# Lay a file out with: clang-format -i FILE
set -euo pipefail
forest_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$forest_root/scripts/ensure_packages.sh"
ensure_packages clang-format

cd "$forest_root"
unformatted=()
while IFS= read -r -d '' file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if ((${#unformatted[@]} > 0)); then
  echo "Not laid out by clang-format (run clang-format -i on them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
