#!/usr/bin/env bash
# An hour's reading in one session: the client in its window under Xvfb against the sample service, read
# as a person reads, chapter after chapter, without a restart. Each round opens a comic from the book
# city's "热门推荐" (the next cover each round, so the shelf's covers, banners and detail pages come and go),
# reads on from where it was left in the strip reader at a reading pace (the wheel, a chapter's 18 pages
# over the given seconds), closes the reader and the comic's page with Escape, browses the book city a
# little (down and back up), and then, with no reader open, samples the process: its anonymous resident
# memory (RssAnon), all its resident memory and the in-memory picture cache's decoded bytes (as the client
# logs them on SIGUSR1). One line a round:
#   round <n> <seconds since start> anon_kb <kB> rss_kb <kB> picture_cache_kb <kB> threads <n> fds <n> load <1-min> comic <title>
#
#   benchmarks/soak_window.sh [build dir (build-rel)] [minutes (60)] [seconds a chapter (40)]
#
# Needs kuv and kuv-sample-service built in the build dir, Xvfb and xdotool installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-rel}
minutes=${2:-60}
chapter_seconds=${3:-40}
settle=12
span=0
me=soak_window.sh
. "$top/benchmarks/window_bench_common.sh"

# Opens the k-th cover of "热门推荐" (counted round the covers shown) and reads on in the reader.
open_comic() {
    local log=$1 k=$2 list n cover
    wait_screen "$log" BookCityViewController 30 || { echo "$me: the book city did not show (on top: $(last_screen "$log"))" >&2; return 1; }
    for _ in $(seq 40); do
        list=$(covers "$log")
        [ -n "$list" ] && break
        sleep 0.5
    done
    [ -n "$list" ] || { echo "$me: no cover in the book city" >&2; return 1; }
    n=$(echo "$list" | wc -l)
    cover=$(echo "$list" | sed -n "$((k % n + 1))p")
    read_cover "$log" "$cover" 继续阅读 开始阅读 2 || return 1
    echo "$cover"
}

# Escape until the screen on top matches the pattern (a guide or menu over the pages takes one first).
back_to() {
    local log=$1 pattern=$2
    for _ in $(seq 6); do
        xdotool key --window "$window" Escape
        wait_screen "$log" "$pattern" 5 && return 0
    done
    echo "$me: Escape did not reach $pattern (on top: $(last_screen "$log"))" >&2
    return 1
}

# RssAnon and VmRSS of the client in kB, its threads and open descriptors, and the picture cache's bytes
# in kB (from the line the client logs with its screen's texts).
sample() {
    local log=$1 status cache
    shown "$log" >/dev/null
    cache=$(grep "^kuv: picture cache " "$log" | tail -n 1 | awk '{ printf "%d", $4 / 1024 }')
    status=$(awk '/^RssAnon:/ { a = $2 } /^VmRSS:/ { r = $2 } /^Threads:/ { t = $2 } END { print a, r, t }' "/proc/$client_pid/status")
    set -- $status
    echo "anon_kb $1 rss_kb $2 picture_cache_kb ${cache:-0} threads $3 fds $(ls "/proc/$client_pid/fd" | wc -l)"
}

start_soak_client
# The launch's own loading done before its first sample.
sleep "$settle"
echo "# soak: $minutes minutes, a chapter ($notches notches) every $chapter_seconds s of reading; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "round 0 0 $(sample "$log") load $(cut -d' ' -f1 /proc/loadavg)" | tee "$work/rounds"
start=$(date +%s)
round=0
while [ $(($(date +%s) - start)) -lt $((minutes * 60)) ]; do
    round=$((round + 1))
    cover=$(open_comic "$log" "$round") || { tail -n 20 "$log" >&2; exit 1; }
    xdotool mousemove --window "$window" $((w / 2)) $((h / 2))
    xdotool click --repeat "$notches" --delay "$interval" 5
    sleep 2
    back_to "$log" ComicHomePageController || exit 1
    sleep 1
    back_to "$log" BookCityViewController || exit 1
    # A look down the book city and back.
    xdotool mousemove --window "$window" $((w / 2)) $((h / 2))
    xdotool click --repeat 12 --delay 250 5
    sleep 1
    xdotool click --repeat 14 --delay 150 4
    # The closed reader's memory is given back a second after it goes.
    sleep 4
    echo "round $round $(($(date +%s) - start)) $(sample "$log") load $(cut -d' ' -f1 /proc/loadavg) comic $cover" |
        tee -a "$work/rounds"
done
# The curve: RssAnon with no reader open (MiB, the picture cache's in brackets) every fifth round, and its
# range over the last quarter of the rounds (where it should have levelled off).
awk '{ a[$2] = $5 / 1024; c[$2] = $9 / 1024; n = $2 }
    END { printf "# no reader open, RssAnon MiB (picture cache):"
          for (i = 0; i <= n; ++i) if (i % 5 == 0 || i == 1 || i == n) printf " %d: %.1f (%.1f)", i, a[i], c[i]
          lo = 1e9; hi = 0; for (i = int(n * 3 / 4); i <= n; ++i) { if (a[i] < lo) lo = a[i]; if (a[i] > hi) hi = a[i] }
          printf "\n# last quarter (rounds %d-%d): %.1f-%.1f MiB, %.1f-%.1f over the launch\n", int(n * 3 / 4), n, lo, hi, lo - a[0], hi - a[0] }' "$work/rounds"
echo "# end: load $(cut -d' ' -f1-3 /proc/loadavg)"
