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
    # The span is what lies between the two readings of the threads' times, each taken without starting
    # a process (under load, starting dozens took seconds, and the span grew with the count of threads).
    thread_times "$client_pid" >"$work/threads-before"
    read -r before </proc/"$client_pid"/stat
    sleep "$span"
    read -r after </proc/"$client_pid"/stat
    thread_times "$client_pid" >"$work/threads-after"
    wakes_after=$(main_wakes "$client_pid")
    frames_after=$(frames_drawn "$work/kuv-$name.log")
    before=$(echo "$before" | awk '{ sub(/^.*\) /, ""); print $12 + $13 }')
    after=$(echo "$after" | awk '{ sub(/^.*\) /, ""); print $12 + $13 }')
    # The threads that used the CPU meanwhile, by name: clock ticks, and the time the scheduler ran them
    # (schedstat, to the nanosecond: a thread that wakes briefly now and then is seldom caught by a tick);
    # and the process's scheduled time over the span, its threads' (a thread started meanwhile counts
    # whole; one that ended meanwhile is lost).
    awk -v total="$work/ran-total" 'function ticks(line) { sub(/^[^ ]+ [^ ]+ /, "", line); sub(/^.*\) /, "", line); split(line, f, " "); return f[12] + f[13] }
        function comm(line) { if (match(line, /\(.*\)/)) return substr(line, RSTART + 1, RLENGTH - 2); return "?" }
        FNR == NR { ran[$1] = $2; tick[$1] = ticks($0); next }
        { d = $2 - ran[$1]; sum += d; t = ticks($0) - tick[$1]
          if (($1 in ran) && (t > 0 || d > 500000)) printf "    thread %s: %d ticks, ran %d ms\n", comm($0), t, d / 1000000 }
        END { printf "%.0f\n", sum > total }' "$work/threads-before" "$work/threads-after"
    local ran_total
    ran_total=$(cat "$work/ran-total")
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


# Each thread's id, the nanoseconds it has run so far (0 where the kernel keeps no schedstat) and its stat
# line, read with the shell's own reads.
thread_times() {
    local t stat sched
    for t in /proc/"$1"/task/*; do
        read -r stat <"$t/stat" 2>/dev/null || continue
        read -r sched <"$t/schedstat" 2>/dev/null || sched=0
        echo "${t##*/} ${sched%% *} $stat"
    done
}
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
