#!/usr/bin/env bash
# scripts/run.sh keeps one service port per sandbox: a second run takes the first run's port, and a
# run whose kept port is taken chooses a new one and keeps that.
#   run_port_test.sh BUILD_DIR SAMPLE_SERVICE
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
service=$2
work=$(mktemp -d)
holder=""
cleanup() {
    if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

port_of_run() {
    KUV_BUILD_DIR="$build" KUV_HOME="$work/home" DISPLAY= WAYLAND_DISPLAY= \
        "$top/scripts/run.sh" --headless --exit-after 1 >"$work/out" 2>&1 || { cat "$work/out" >&2; return 1; }
    sed -n 's|^run.sh: sample service at http://127.0.0.1:\([0-9]*\).*|\1|p' "$work/out"
}

first=$(port_of_run)
[ -n "$first" ] || { echo "no port in the first run's output"; exit 1; }
[ "$(cat "$work/home.port")" = "$first" ] || { echo "the port is not kept beside the sandbox"; exit 1; }
second=$(port_of_run)
[ "$second" = "$first" ] || { echo "the second run took port $second, not $first"; exit 1; }

# Someone else takes the port: the next run chooses another and keeps it.
"$service" --port "$first" --data "$work/other" >"$work/holder.out" 2>/dev/null &
holder=$!
for _ in $(seq 50); do [ -s "$work/holder.out" ] && break; sleep 0.1; done
[ -s "$work/holder.out" ] || { echo "the port holder did not start"; exit 1; }
third=$(port_of_run)
[ -n "$third" ] && [ "$third" != "$first" ] || { echo "the run did not move off the taken port ($third)"; exit 1; }
[ "$(cat "$work/home.port")" = "$third" ] || { echo "the new port is not kept"; exit 1; }
echo "ports: $first $second $third"
