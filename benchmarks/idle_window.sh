#!/usr/bin/env bash
# The idle window: the CPU the client's process uses over 10 s once its launch has settled, in its
# window under Xvfb, against the sample service (aim: < 0.05 s). Three launches in one sandbox: the first
# (the welcome screen over the tab shell), a later one (the launch advertisement, then the book city
# with its banner carousel), and one more that opens the book city's first comic in the reader by
# clicking in the window as a person does (its cover, then its start button) and measures the reader
# left alone. Also prints, for the measured span, how often the main thread woke (its context switches:
# each sleep in the event loop's poll that ended) and the frames the window drew (the client's own
# count, asked for with its texts just before and just after the span), the threads and the resident
# memory at the end.
#
# With a number of pairs, the later launch's book city is measured that many times instead, each time
# alternated with the baseline: kuv-idle-baseline, the least GTK work its sliding banner needs (a window
# of the same size, scale and renderer whose only change is a banner of the same size sliding at the
# carousel's interval), measured the same way; each pair's ratio of the two processes' scheduled CPU
# time is printed with the load average.
#
#   benchmarks/idle_window.sh [build dir (build-rel)] [seconds to settle (12)] [seconds measured (10)] [pairs (0)]
#
# Needs kuv and kuv-sample-service built in the build dir (and kuv-idle-baseline for pairs), Xvfb installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-rel}
settle=${2:-12}
span=${3:-10}
pairs=${4:-0}
me=idle_window.sh
. "$top/benchmarks/window_bench_common.sh"

measure() {
    local name=$1 then=${2:-}
    "${program[@]}" >"$work/kuv-$name.log" 2>&1 &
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
    for t in /proc/"$client_pid"/task/*; do
        echo "$(basename "$t") $(cpu_ticks "$client_pid/task/$(basename "$t")" 2>/dev/null || echo 0) $(run_ns "$t")"
    done >"$work/threads-before"
    sleep "$span"
    after=$(cpu_ticks "$client_pid")
    wakes_after=$(main_wakes "$client_pid")
    frames_after=$(frames_drawn "$work/kuv-$name.log")
    # The threads that used the CPU meanwhile, by name: clock ticks, and the time the scheduler ran them
    # (schedstat, to the nanosecond: a thread that wakes briefly now and then is seldom caught by a tick).
    # The process's scheduled time over the span: its threads' (a thread started meanwhile counts whole; one
    # that ended meanwhile is lost).
    local ran_total=0
    for t in /proc/"$client_pid"/task/*; do
        id=$(basename "$t")
        was=$(awk -v id="$id" '$1 == id { print $2 }' "$work/threads-before")
        ran=$(awk -v id="$id" '$1 == id { print $3 }' "$work/threads-before")
        now=$(cpu_ticks "$client_pid/task/$id" 2>/dev/null) || continue
        runs=$(run_ns "$t")
        ran_total=$((ran_total + runs - ${ran:-0}))
        [ -n "$was" ] && { [ "$now" -gt "$was" ] || [ $((runs - ran)) -gt 500000 ]; } &&
            echo "    thread $(cat "$t/comm" 2>/dev/null): $((now - was)) ticks, ran $(((runs - ran) / 1000000)) ms"
    done
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$client_pid/status")
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$client_pid/status")
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
    last_ran_ms=$((ran_total / 1000000))
    awk -v n="$name" -v t=$((after - before)) -v hz="$ticks" -v s="$span" -v th="$threads" -v r="$rss" \
        -v w=$((wakes_after - wakes_before)) -v f=$((frames_after - frames_before)) -v ran="$last_ran_ms" \
        -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
        printf "idle window, %-32s CPU %.2f s in %d s (scheduled %d ms; aim < 0.05 s)  main thread woke %d times, %d frames drawn  threads %d  resident %.0f MB  load %s\n",
            n, t / hz, s, ran, w, f, th, r / 1024, load }'
}


# The nanoseconds a thread has run so far (0 where the kernel keeps no schedstat).
run_ns() { awk '{ printf "%.0f\n", $1 }' "$1/schedstat" 2>/dev/null || echo 0; }
# The main thread's context switches so far (it sleeps in the event loop's poll; each switch is a sleep
# that ended, or a preemption, counted too).
main_wakes() { awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }' "/proc/$1/task/$1/status"; }
# The frames the window drew so far, from the client's count printed with its texts.
frames_drawn() {
    shown "$1" >/dev/null
    grep "^kuv: frames " "$1" | tail -n 1 | awk '{ print $3 + 0 }'
}

program=("$kuv" --home "$work/home")
measure "first launch (welcome screen)"
if [ "$pairs" -gt 0 ]; then
    baseline="$build/benchmarks/kuv-idle-baseline"
    [ -x "$baseline" ] || { echo "$me: $baseline is not built" >&2; exit 1; }
    for i in $(seq "$pairs"); do
        program=("$kuv" --home "$work/home")
        measure "later launch (book city)"
        client_ms=$last_ran_ms
        program=("$baseline")
        measure "baseline (GTK alone)"
        awk -v c="$client_ms" -v b="$last_ran_ms" -v i="$i" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
            'BEGIN { r = 0; if (b > 0) r = c / b; printf "pair %d: book city %d ms, baseline %d ms, ratio %.2f  load %s\n", i, c, b, r, load }'
    done
    exit 0
fi
measure "later launch (book city)"
measure "reader (strip, left alone)" open_reader
