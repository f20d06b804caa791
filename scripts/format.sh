#!/usr/bin/env bash
# The house style (.clang-format) over every C++ file git tracks.
#   scripts/format.sh           formats them in place
#   scripts/format.sh --check   lists the files it would change; exits 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else  # a tree without its history: every source but the builds'
  mapfile -t files < <(find . -path './build*' -prune -o -path './.*' -prune -o \
                         \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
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
