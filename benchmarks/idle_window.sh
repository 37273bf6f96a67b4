#!/usr/bin/env bash
# The idle window: the CPU the client's process uses over 10 s once its launch has settled, in its
# window under Xvfb, against the sample service (aim: < 0.1 s). Three launches in one sandbox: the first
# (the welcome screen over the tab shell), a later one (the launch advertisement, then the book city
# with its banner carousel), and one more that opens the book city's first comic in the reader by
# clicking in the window as a person does (its cover, then its start button) and measures the reader
# left alone. Also prints, for the measured span, how often the main thread woke (its context switches:
# each sleep in the event loop's poll that ended) and the frames the window drew (the client's own
# count, asked for with its texts just before and just after the span), the threads and the resident
# memory at the end.
#
#   benchmarks/idle_window.sh [build dir (build-rel)] [seconds to settle (12)] [seconds measured (10)]
#
# Needs kuv and kuv-sample-service built in the build dir, Xvfb installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-rel}
settle=${2:-12}
span=${3:-10}
me=idle_window.sh
. "$top/benchmarks/window_bench_common.sh"

measure() {
    local name=$1 then=${2:-}
    "$kuv" --home "$work/home" >"$work/kuv-$name.log" 2>&1 &
    client_pid=$!
    sleep "$settle"
    if [ -n "$then" ]; then
        "$then" "$work/kuv-$name.log" || exit 1
        sleep "$settle"
    fi
    kill -0 "$client_pid" 2>/dev/null || { echo "idle_window.sh: kuv ended early (see its log)" >&2; exit 1; }
    local before after threads rss wakes_before wakes_after frames_before frames_after
    frames_before=$(frames_drawn "$work/kuv-$name.log")
    wakes_before=$(main_wakes "$client_pid")
    before=$(cpu_ticks "$client_pid")
    for t in /proc/"$client_pid"/task/*; do echo "$(basename "$t") $(cpu_ticks "$client_pid/task/$(basename "$t")") $(run_ns "$t")"; done >"$work/threads-before"
    sleep "$span"
    after=$(cpu_ticks "$client_pid")
    wakes_after=$(main_wakes "$client_pid")
    frames_after=$(frames_drawn "$work/kuv-$name.log")
    # The threads that used the CPU meanwhile, by name: clock ticks, and the time the scheduler ran them
    # (schedstat, to the nanosecond: a thread that wakes briefly now and then is seldom caught by a tick).
    for t in /proc/"$client_pid"/task/*; do
        id=$(basename "$t")
        was=$(awk -v id="$id" '$1 == id { print $2 }' "$work/threads-before")
        ran=$(awk -v id="$id" '$1 == id { print $3 }' "$work/threads-before")
        now=$(cpu_ticks "$client_pid/task/$id")
        runs=$(run_ns "$t")
        [ -n "$was" ] && { [ "$now" -gt "$was" ] || [ $((runs - ran)) -gt 500000 ]; } &&
            echo "    thread $(cat "$t/comm"): $((now - was)) ticks, ran $(((runs - ran) / 1000000)) ms"
    done
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$client_pid/status")
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$client_pid/status")
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
    awk -v n="$name" -v t=$((after - before)) -v hz="$ticks" -v s="$span" -v th="$threads" -v r="$rss" \
        -v w=$((wakes_after - wakes_before)) -v f=$((frames_after - frames_before)) 'BEGIN {
        printf "idle window, %-32s CPU %.2f s in %d s (aim < 0.1 s)  main thread woke %d times, %d frames drawn  threads %d  resident %.0f MB\n",
            n, t / hz, s, w, f, th, r / 1024 }'
}

# The nanoseconds a thread has run so far (0 where the kernel keeps no schedstat).
run_ns() { awk '{ print $1 + 0 }' "$1/schedstat" 2>/dev/null || echo 0; }
# The main thread's context switches so far (it sleeps in the event loop's poll; each switch is a sleep
# that ended, or a preemption, counted too).
main_wakes() { awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }' "/proc/$1/task/$1/status"; }
# The frames the window drew so far, from the client's count printed with its texts.
frames_drawn() {
    shown "$1" >/dev/null
    grep "^kuv: frames " "$1" | tail -n 1 | awk '{ print $3 + 0 }'
}

measure "first launch (welcome screen)"
measure "later launch (book city)"
measure "reader (strip, left alone)" open_reader
