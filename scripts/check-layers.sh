#!/usr/bin/env bash
# Checks the includes against the layer order in class/LAYERS: a module of class/ includes only itself
# and the modules listed before it (below it), app/ may include any of them, platform/ none; every
# folder of class/ has its place in the order. Prints each offence as file:line and fails.
#   check-layers.sh [ROOT]   (ROOT: the source tree, by default the one this script is in)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
[ -f class/LAYERS ] || { echo "class/LAYERS: missing"; exit 1; }
layers=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' class/LAYERS | grep -v '^$' || true)
status=0

for dir in class/*/; do
  module=$(basename "$dir")
  if ! grep -qxF "$module" <<<"$layers"; then
    echo "class/$module: not in class/LAYERS"
    status=1
  fi
done

includes() {
  for top in "$@"; do
    [ -d "$top" ] || continue
    grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' \
      '^[[:space:]]*#[[:space:]]*include[[:space:]]*"class/' "$top" || true
  done
}

# app/ ranks above every module; an include of a folder not in the order is never below.
offences=$(includes class app platform | awk -v layers="$layers" '
  BEGIN { n = split(layers, order, "\n"); for (i = 1; i <= n; i++) rank[order[i]] = i; rank["app"] = n + 1 }
  {
    split($0, at, ":"); file = at[1]; line = at[2]
    match($0, /"class\/[^"]*"/); header = substr($0, RSTART + 1, RLENGTH - 2)
    split(header, h, "/"); to = h[2]
    split(file, f, "/"); from = (f[1] == "class") ? f[2] : f[1]
    if (from == to) next
    if (from == "platform" || !(to in rank) || ((from in rank) && rank[to] >= rank[from]))
      print file ":" line ": " from " includes " header " (not below it)"
  }')
if [ -n "$offences" ]; then
  echo "$offences"
  echo "$(wc -l <<<"$offences") includes point at a module not below the including one (order: class/LAYERS)"
  status=1
fi
# The program never includes the tests' support: its makers (a login key, say) are for tests alone.
support=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*"tests/' class app platform 2>/dev/null || true)
if [ -n "$support" ]; then
  echo "$support"
  echo "the program includes the tests' support"
  status=1
fi
exit $status
