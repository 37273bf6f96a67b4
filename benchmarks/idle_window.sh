#!/usr/bin/env bash
# The idle window: the CPU the client's process uses over 10 s once its launch has settled, in its
# window under Xvfb, against the sample service (aim: < 0.1 s). Two launches in one sandbox: the first
# (the welcome screen over the tab shell) and a later one (the launch advertisement, then the book city
# with its banner carousel). Also prints the threads and the resident memory at the end.
#
#   benchmarks/idle_window.sh [build dir (build-rel)] [seconds to settle (12)] [seconds measured (10)]
#
# Needs kuv and kuv-sample-service built in the build dir, Xvfb installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-rel}
settle=${2:-12}
span=${3:-10}
kuv="$build/app/kuv"
service="$build/tools/sample-service/kuv-sample-service"
for f in "$kuv" "$service"; do
    [ -x "$f" ] || { echo "idle_window.sh: $f is not built" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "idle_window.sh: Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/kuv-idle-XXXXXX)
xvfb_pid="" service_pid="" client_pid=""
cleanup() {
    for pid in $client_pid $service_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Our own X server on a free display.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "idle_window.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")" WAYLAND_DISPLAY="" GTK_A11Y=none NO_AT_BRIDGE=1

"$service" --port 0 --data "$work/service" >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
base=""
for _ in $(seq 100); do
    base=$(head -n 1 "$work/service.out" 2>/dev/null || true)
    [ -n "$base" ] && break
    sleep 0.1
done
[ -n "$base" ] || { echo "idle_window.sh: the sample service did not start" >&2; exit 1; }
base=${base%/}
hostport=${base#http://}
export KUV_API_BASE="$base/" KUV_PAY_BASE="$base/" KUV_WEB_BASE="$base" KUV_PAY_PROCESSOR="$base/"
export KUV_IMAGE_HOST="$hostport" KUV_TRACKING_HOST="$hostport" KUV_REACHABILITY_HOST="${hostport%%:*}"

ticks=$(getconf CLK_TCK)
# User + system CPU of a process in clock ticks (fields 14 and 15 of its stat, counted after the name).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

measure() {
    local name=$1
    "$kuv" --home "$work/home" >"$work/kuv-$name.log" 2>&1 &
    client_pid=$!
    sleep "$settle"
    kill -0 "$client_pid" 2>/dev/null || { echo "idle_window.sh: kuv ended early (see its log)" >&2; exit 1; }
    local before after threads rss
    before=$(cpu_ticks "$client_pid")
    for t in /proc/"$client_pid"/task/*; do echo "$(basename "$t") $(cpu_ticks "$client_pid/task/$(basename "$t")")"; done >"$work/threads-before"
    sleep "$span"
    after=$(cpu_ticks "$client_pid")
    # The threads that used the CPU meanwhile, by name.
    for t in /proc/"$client_pid"/task/*; do
        id=$(basename "$t")
        was=$(awk -v id="$id" '$1 == id { print $2 }' "$work/threads-before")
        now=$(cpu_ticks "$client_pid/task/$id")
        [ -n "$was" ] && [ "$now" -gt "$was" ] && echo "    thread $(cat "$t/comm"): $((now - was)) ticks"
    done
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$client_pid/status")
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$client_pid/status")
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
    awk -v n="$name" -v t=$((after - before)) -v hz="$ticks" -v s="$span" -v th="$threads" -v r="$rss" 'BEGIN {
        printf "idle window, %-32s CPU %.2f s in %d s (aim < 0.1 s)  threads %d  resident %.0f MB\n", n, t / hz, s, th, r / 1024 }'
}

measure "first launch (welcome screen)"
measure "later launch (book city)"
