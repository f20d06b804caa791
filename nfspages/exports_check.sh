#!/bin/sh
# The page library exports its page entry and its resource table, nothing else.
set -e
got=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
want="meridol_gui_resources meridol_ordinal_1 "
if [ "$got" != "$want" ]; then
  echo "exported: $got"
  echo "expected: $want"
  exit 1
fi
