#!/usr/bin/env bash
# scripts/check-layers.sh on a tiny tree of its own: two modules, low below high. The tree as made passes;
# each case adds one offence, which must fail the check with exactly that offence's line.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/class/low" "$work/tree/class/high" "$work/tree/platform/base" "$work/tree/app"
  printf '# bottom first\nlow\nhigh   # the top\n\n' >"$work/tree/class/LAYERS"
  printf '#pragma once\n' >"$work/tree/class/low/Low.h"
  printf '#pragma once\n#include "class/low/Low.h"\n' >"$work/tree/class/high/High.h"
  printf '#include "class/high/High.h"\n#include "class/low/Low.h"\n' >"$work/tree/class/high/High.cpp"
  printf '#include "class/high/High.h"\n' >"$work/tree/app/main.cpp"
  printf '#include "platform/base/Base.h"\n' >"$work/tree/platform/base/Base.cpp"
}

# expect NAME STATUS LINE: the check's exit status and its first line of output ("" for none).
expect() {
  local out status=0
  out=$("$check" "$work/tree" 2>&1) || status=$?
  if [ "$status" != "$2" ] || [ "$(head -n 1 <<<"$out")" != "$3" ]; then
    echo "FAIL $1: status $status, output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

make_tree
expect "downward and same-module includes pass" 0 ""

make_tree
printf '#include "class/high/High.h"\n' >>"$work/tree/class/low/Low.h"
expect "an upward include fails" 1 "class/low/Low.h:2: low includes class/high/High.h (not below it)"

make_tree
printf '#include "class/low/Low.h"\n' >"$work/tree/platform/base/Uses.cpp"
expect "platform including class fails" 1 "platform/base/Uses.cpp:1: platform includes class/low/Low.h (not below it)"

make_tree
mkdir -p "$work/tree/class/stray"
expect "a module missing from LAYERS fails" 1 "class/stray: not in class/LAYERS"

[ "$failures" = 0 ]
