#!/usr/bin/env bash
# The house style (.clang-format) over every C++ file git tracks.
#   scripts/format.sh           formats them in place
#   scripts/format.sh --check   lists the files it would change; exits 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    echo "not in the house style (scripts/format.sh formats them):"
    printf '  %s\n' "${bad[@]}"
    exit 1
  fi
  exit 0
fi
clang-format -i "${files[@]}"
