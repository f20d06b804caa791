#!/usr/bin/env bash
# The steps of ./demo once everything is built.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$here/build/bin
work=$(mktemp -d /tmp/meridol-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
step() { printf '== %s\n' "$*"; }

step "platform layer tests"
for t in "$bin"/platform_*_test; do
  "$t" --gtest_brief=1 >/dev/null && echo "ok   $(basename "$t")" || { echo "FAIL $(basename "$t")"; exit 1; }
done
echo "demo: all steps passed"
