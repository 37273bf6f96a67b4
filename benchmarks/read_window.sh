#!/usr/bin/env bash
# Reading in the window: the client in its window under Xvfb against the sample service opens the book
# city's first comic in the strip reader by clicking as a person does, then the wheel moves the strip at
# a pace of pages a second (the wheel's notches, 60 points each, spread evenly) for a few seconds. Printed
# for each pace: the process's CPU over the walk's own time and per page read (the strip's pages counted
# by their decoding, the paged reader's by its own counter, read three times a chapter), the pages it
# decoded, the frames the window drew (and how many a second), the tile
# pictures it handed to GTK and the share of the frame's pixels drawn and copied. Then the same comic in
# the paged reader (the reading mode set in the stored settings, as a person sets it), its pages turned
# by clicks on the page's right side at 3 pages a second.
# Right after each walk bench_frame reads at the same pace in the same way, on the same cores (the
# script's own) and at the window's scale (KUV_BENCH_SCALE): `StripByNotches/40/<pace>`, the strip moved
# by the same notches at the same pace, a frame when the screen changed and at most one a refresh;
# `PagesByClicks/40/3`, the same turns, a frame when one is owed (the draw as the window draws it, without
# GTK), serving the page pictures the window's client asked the sample service for in the walk, in its
# order (KUV_BENCH_PAGES; its own synthetic pages cost three times as much to decode, which the script
# prints beside: `DecodeAlone`). The window's CPU a page is printed as a ratio of the benchmark's client's
# (its process's CPU less the in-process service's serving: the window's client is served by a process of
# its own). KUV_PAGES_DIR keeps the window's pictures there after the run. KUV_STRIP_REFERENCE names the
# strip's references to run (default StripByNotches; "StripByNotches StripAtPace" prints both, the ratio
# against the first).
#
#   benchmarks/read_window.sh [build dir (build-rel)] [seconds to settle (12)] [seconds read (5)]
#
# KUV_WALKS names the walks to make, in order (default "strip:3 strip:10 pages:3"), e.g. KUV_WALKS=strip:10;
# KUV_PAIRS how many times each is made, the window's walk and bench_frame's alternated (default 3): the
# ratio printed last is of the medians.
# With KUV_PERF_DIR set, the client's own CPU while it is read is recorded there with `perf record -g`
# (KUV_PERF_ARGS replaces -g, e.g. "--call-graph dwarf")
# (one perf-<reader>-<pace>.data a walk). With READ_BUSY=N, N busy loops run on the script's own cores (those
# `taskset` gives it) for its whole run, the window's walks and bench_frame's alike, so that both meet the
# same busy machine (`taskset -c 4-7` and READ_BUSY=8: two loops beside each core). Needs kuv and kuv-sample-service built in the build dir (and
# bench_frame for the ratio), Xvfb installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-rel}
settle=${2:-12}
span=${3:-5}
me=read_window.sh
. "$top/benchmarks/window_bench_common.sh"

# The reader's own page counter ("n/18" in its comment bar, with the chapter's name after it): "n count name".
page_now() {
    shown "$1" | awk '/^kuv: label / { for (i = 4; i <= NF; ++i) if ($i ~ /^[0-9]+\/[0-9]+$/) {
        split($i, p, "/"); name = ""; for (j = i + 1; j <= NF; ++j) name = name " " $j; print p[1], p[2] name; exit } }'
}
# Reads the counter into a file until stopped, three times a chapter's passing at the pace (18 pages: every
# 2 s at 3 pages a second), so that a walk through several chapters is counted whole. Each reading has the
# client write out all its texts, which the benchmark beside it never pays: no more often than that.
sampler_pid=""
sample_start() {
    local log=$1 out=$2 pace=$3 every
    every=$(awk -v p="$pace" 'BEGIN { printf "%.2f", 6 / p }')
    : >"$out"
    ( while :; do page_now "$log" >>"$out"; sleep "$every"; done ) &
    sampler_pid=$!
}
sample_stop() {
    [ -n "$sampler_pid" ] || return 0
    kill "$sampler_pid" 2>/dev/null || true
    wait "$sampler_pid" 2>/dev/null || true
    sampler_pid=""
}
# The pages passed over the samples: within a chapter the counter's steps; at a change of chapter the
# rest of the one left and the counter in the next (no chapter is passed whole between two samples).
pages_passed() {
    awk 'NF >= 2 { name = $0; sub(/^[0-9]+ [0-9]+/, "", name)
        if (seen) total += (name == last) ? $1 - n : (count - n) + $1
        seen = 1; n = $1; count = $2; last = name }
        END { print total + 0 }' "$1"
}
counts_now() { grep "^kuv: frames " "$1" | tail -n 1 | awk '{ print $3, $5, $9, $12, $14, $17, $20 }'; }

# Records the client's CPU while a walk goes on, when asked for (KUV_PERF_DIR).
perf_pid=""
perf_start() {
    [ -n "${KUV_PERF_DIR:-}" ] || return 0
    mkdir -p "$KUV_PERF_DIR"
    perf record ${KUV_PERF_ARGS:--g} -q -p "$client_pid" -o "$KUV_PERF_DIR/perf-$1.data" >/dev/null 2>&1 &
    perf_pid=$!
    sleep 0.5
}
perf_stop() {
    [ -n "$perf_pid" ] || return 0
    kill -INT "$perf_pid" 2>/dev/null || true
    wait "$perf_pid" 2>/dev/null || true
    perf_pid=""
}

# The reader's pages a second turned into the wheel's notches or the key's presses over the span; the
# CPU's share is of the walk's own time (the clicks and the half second after them).
report() {
    echo "$4 $5" | awk -v what="$1" -v pace="$2" -v t="$3" -v hz="$ticks" -v s="$8" -v p0="$6" -v p1="$7" \
        -v px=$((640 * 1136)) '{
        pages = p1 - p0; frames = $8 - $1; tiles = $9 - $2; drawn = $10 - $3; copied = $11 - $4; decoded = $12 - $5
        fmt = "window, %s at %2d pages/s: %.2f s of CPU over %.1f s = %.0f %% of a core, %d pages read, %.0f ms a page, "
        fmt = fmt "%d pages decoded; frames drawn %d (%.0f a second), pictures handed over %d (%.1f a frame), per frame "
        fmt = fmt "%.0f %% of a 640 x 1136 picture drawn, %.0f %% copied\n"
        per = (pages > 0) ? 1000 * t / hz / pages : 0
        a = frames ? tiles / frames : 0; d = frames ? 100 * drawn / frames / px : 0; c = frames ? 100 * copied / frames / px : 0
        printf fmt, what, pace, t / hz, s, 100 * t / hz / s, pages, per, decoded, frames, frames / s, tiles, a, d, c }'
}

# Starts the client on the sandbox and opens the comic in the reader (the stored reading mode chooses
# which); sets window, w and h (the window and its size in pixels).
start_reading() {
    local log=$1 geometry
    service_from=$(wc -l <"$work/service.log")
    "$kuv" --home "$work/home" >"$log" 2>&1 &
    client_pid=$!
    sleep "$settle"
    open_reader "$log" || exit 1
    sleep 4
    window=$(xdotool search --sync --onlyvisible --pid "$client_pid" | head -n 1)
    geometry=$(xdotool getwindowgeometry --shell "$window")
    w=$(echo "$geometry" | awk -F= '/^WIDTH=/ { print $2 }'); h=$(echo "$geometry" | awk -F= '/^HEIGHT=/ { print $2 }')
}

# Clicks the mouse button n times, interval milliseconds apart, where the pointer is (the wheel's buttons
# as a wheel's notches, `wheel`), measuring the client's CPU and counts over it; then ends the client and
# reports the walk. One program makes all the clicks: one started a click took longer to start than a
# notch at 10 pages a second lasts, so the wheel went slower than its pace (on a busy machine ten times
# slower).
clicks_measured() {
    local what=$1 pace=$2 log=$3 button=$4 n=$5 interval=$6 pages before after main_before main_after c0 c1 t0 t1 \
        sleeps_before sleeps_after
    shown "$log" >/dev/null
    c0=$(counts_now "$log")
    # The strip's pages are counted by their decoding (below): no reading of its counter during the walk.
    [ "$what" = strip ] || sample_start "$log" "$work/pages-$what-$pace" "$pace"
    perf_start "$what-$pace"
    # The wheel's program starts ahead and turns the wheel from a moment set 2.5 s on, when the counts
    # are read (`wheel`).
    local wheel_pid="" at
    if [ "$button" -ge 4 ]; then
        at=$(date +%s.%N | awk '{ printf "%.3f", $1 + 2.5 }')
        wheel "$button" "$n" "$interval" "$at" &
        wheel_pid=$!
        sleep "$(date +%s.%N | awk -v a="$at" '{ d = a - $1; printf "%.3f", (d > 0 ? d : 0) }')"
    fi
    before=$(cpu_ticks "$client_pid")
    main_before=$(cpu_ticks "$client_pid/task/$client_pid")
    sleeps_before=$(sleeps "$client_pid/task/$client_pid")
    t0=$(date +%s.%N)
    if [ -n "$wheel_pid" ]; then
        wait "$wheel_pid"
    else
        xdotool click --repeat "$n" --delay "$interval" "$button"
    fi
    sleep 0.5
    after=$(cpu_ticks "$client_pid")
    main_after=$(cpu_ticks "$client_pid/task/$client_pid")
    sleeps_after=$(sleeps "$client_pid/task/$client_pid")
    t1=$(date +%s.%N)
    perf_stop
    sample_stop
    # The counts are told with the texts (`shown`), asked for once more now.
    if [ "$what" = strip ]; then
        shown "$log" >/dev/null
    else
        page_now "$log" >>"$work/pages-$what-$pace"
        pages=$(pages_passed "$work/pages-$what-$pace")
    fi
    c1=$(counts_now "$log")
    # A strip wheeled without a pause says its page only once it rests, so its counter stands still
    # through a walk at the wheel's true pace: its pages are counted by their decoding instead (each page
    # is decoded once, as it comes within the window of pages ahead).
    if [ "$what" = strip ]; then
        pages=$(echo "$c0 $c1" | awk '{ print $12 - $5 }')
    fi
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
    fetch_pages "$work/pictures-$what-$pace"
    report "$what" "$pace" $((after - before)) "$c0" "$c1" 0 "$pages" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
    # GTK's paint of the frames (the client's own count of its main thread's CPU from before each paint
    # to after it) and, of it, the screen's own draw (what bench_frame does); the rest is the hand-over to
    # GTK, GTK's render and its copy to the display.
    # The main thread's sleeps (its voluntary context switches: each a wake-up, about 0.1 ms of CPU here).
    echo "$c0 $c1" | awk -v t=$((main_after - main_before)) -v hz="$ticks" -v z=$((sleeps_after - sleeps_before)) '{ f = $8 - $1; p = $13 - $6; d = $14 - $7
        printf "  the window'"'"'s main thread: %.2f s of CPU, %.2f ms a frame drawn; painting %.2f ms a frame, of it the screen'"'"'s draw %.2f ms and the hand-over %.2f ms; slept %d times, %.1f a frame\n",
            t / hz, f ? 1000 * t / hz / f : 0, f ? p / f : 0, f ? d / f : 0, f ? (p - d) / f : 0, z, f ? z / f : 0 }'
    window_ms=$(awk -v t=$((after - before)) -v hz="$ticks" -v n="$pages" 'BEGIN { printf "%.1f", (n > 0 ? 1000 * t / hz / n : 0) }')
    bench_beside "$what" "$pace" "$window_ms"
}

# The page pictures this walk's client asked the service for (from its start, the reader's opening
# included), in the order it asked, each fetched once more at the same address into the folder given,
# named by that order (0001.webp, ...): bench_frame serves them in place of its own pages
# (KUV_BENCH_PAGES), so that both decode the same pictures. A page the client found in its own cache
# (one an earlier walk fetched) is not among them.
fetch_pages() {
    local dir=$1 n=0 target
    mkdir -p "$dir"
    for target in $(sed -n "$((service_from + 1)),\$p" "$work/service.log" |
        awk '$1 == "GET" && $2 ~ /^\/img\/page\// && $4 == 200 && !seen[$2]++ { print $2 }'); do
        n=$((n + 1))
        curl -sf "$base$target" -o "$dir/$(printf %04d "$n").${target##*.}" || rm -f "$dir/$(printf %04d "$n").${target##*.}"
    done
    echo "  the window's pages: $n asked for ($(du -sk "$dir" | cut -f1) KB)"
    # Kept past the run when asked (KUV_PAGES_DIR), e.g. for bench_frame's DecodeAlone.
    [ -z "${KUV_PAGES_DIR:-}" ] || { mkdir -p "$KUV_PAGES_DIR" && cp -r "$dir" "$KUV_PAGES_DIR/"; }
}

# bench_frame's CPU a page for the same reader and pace, and the window's as a ratio of it.
bench="$build/benchmarks/bench_frame"
bench_ms=""
bench_beside() {
    local what=$1 pace=$2 window_ms=$3 out ms=""
    bench_ms=""
    [ -x "$bench" ] || { echo "  (bench_frame is not built: no ratio)"; return 0; }
    # At the window's scale (its pixels a point, as it places the screen), so that the benchmark decodes
    # and draws its pages at the size the window does.
    local KUV_BENCH_SCALE
    KUV_BENCH_SCALE=$(awk -v w="$w" -v h="$h" 'BEGIN { s = w / 320; if (h / 568 < s) s = h / 568; printf "%.4f", s }')
    export KUV_BENCH_SCALE
    # The window's own pages (fetch_pages), served in the order it read them, in place of the benchmark's
    # synthetic ones, whose decoding costs about three times as much; and the two decoded alone.
    local KUV_BENCH_PAGES="$work/pictures-$what-$pace"
    if ls "$KUV_BENCH_PAGES"/*.webp >/dev/null 2>&1; then
        export KUV_BENCH_PAGES
        "$bench" --benchmark_filter='DecodeAlone' 2>/dev/null | grep -o 'decoded at .*' | sed 's/^/  bench_frame decode alone: /' || true
    else
        echo "  (the window asked for no page pictures: bench_frame serves its own)"
        KUV_BENCH_PAGES=""
    fi
    if [ "$what" = strip ]; then
        # The strip moved as the window moves it: by the wheel's notches at the same pace, a frame when the
        # screen changed and at most one a refresh (`StripByNotches`; `StripAtPace` moves it at every 60th
        # of a second instead). The median of the benchmark's five walks of the CPU a page.
        local reference
        for reference in ${KUV_STRIP_REFERENCE:-StripByNotches}; do
            out=$("$bench" --benchmark_filter="$reference/40/$pace/" 2>/dev/null || true)
            echo "$out" | grep -o 'CPU a page median [0-9.]* ms (p10-p90 [0-9.-]*) at [0-9.]* pages/s; frames drawn [0-9.]* a second' |
                head -n 1 | sed "s/^/  bench_frame $reference: /" || true
            [ -n "${ms:-}" ] || ms=$(echo "$out" | grep -o 'CPU a page median [0-9.]* ms' | head -n 1 | awk '{ printf "%.1f", $5 }')
        done
    else
        # Woken as the window is, by the clicks and the frames they owe (`PagesByClicks`; `PagesAtPace`
        # draws at every 60th of a second).
        out=$("$bench" --benchmark_filter="PagesByClicks/40/$pace/" 2>/dev/null || true)
        ms=$(echo "$out" | grep -o 'client CPU a page [0-9.]* ms' | head -n 1 | awk '{ printf "%.1f", $5 }')
    fi
    [ -n "$ms" ] && [ "$ms" != 0 ] || { echo "  (bench_frame gave no figure)"; return 0; }
    bench_ms=$ms
    echo "$window_ms $ms" | awk -v what="$what" -v pace="$pace" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '{
        printf "  bench_frame, %s at %2d pages/s: %.0f ms a page; the window %.2f x that (load average %s)\n",
            what, pace, $2, $1 / $2, load }'
}

# The strip: wheeled down at the pace.
read_at() {
    local pace=$1 log="$work/kuv-read-$1.log" window w h notches interval
    start_reading "$log"
    xdotool mousemove --window "$window" $((w / 2)) $((h / 2))
    # A page of the strip is the screen's width tall at the pages' aspect (the sample's 1080 x 1600).
    notches=$(awk -v p="$pace" -v s="$span" 'BEGIN { printf "%d", p * s * 320 * 1600 / 1080 / 60 + 0.5 }')
    interval=$(awk -v n="$notches" -v s="$span" 'BEGIN { printf "%d", 1000 * s / n + 0.5 }')
    clicks_measured strip "$pace" "$log" 5 "$notches" "$interval"
}

# The paged reader: the stored reading mode set to pages, the comic opened as above, the page's right
# side clicked at the pace (each click turns one page).
turn_at() {
    local pace=$1 log="$work/kuv-turn-$1.log" window w h presses interval f
    for f in $(grep -rl '"KIsJuanZhiModel"' "$work/home" --include='*.json'); do
        sed -i 's/"KIsJuanZhiModel"[[:space:]]*:[[:space:]]*true/"KIsJuanZhiModel": false/' "$f"
    done
    start_reading "$log"
    xdotool mousemove --window "$window" $((w * 290 / 320)) $((h / 2))
    presses=$(awk -v p="$pace" -v s="$span" 'BEGIN { printf "%d", p * s + 0.5 }')
    interval=$(awk -v p="$pace" 'BEGIN { printf "%d", 1000 / p + 0.5 }')
    clicks_measured pages "$pace" "$log" 1 "$presses" "$interval"
}

start_busy "${READ_BUSY:-0}"
echo "load at the start: $(cat /proc/loadavg)${busy_pids:+ (with ${READ_BUSY} busy loops on cores $(taskset -pc $$ | sed 's/.*: //'))}"

# A first launch shows the welcome screen; the later ones the book city.
"$kuv" --home "$work/home" >"$work/kuv-first.log" 2>&1 &
client_pid=$!
sleep "$settle"
kill "$client_pid" 2>/dev/null || true
wait "$client_pid" 2>/dev/null || true
client_pid=""
# Each walk starts from the home the first launch left (no reading history, the stored settings as
# then): a later walk would open the comic where the last one stopped and read other pages.
cp -a "$work/home" "$work/home.first"
# Each walk KUV_PAIRS times (default 3), the window's and bench_frame's alternated, so that both meet the
# same load and cores; the ratio is of the medians (one pair alone moves with the load of its minute, up to
# a third either way at a load of 10-20).
pairs=${KUV_PAIRS:-3}
for walk in ${KUV_WALKS:-strip:3 strip:10 pages:3}; do
    case $walk in strip:* | pages:*) ;; *) echo "$me: no such walk: $walk" >&2; exit 1 ;; esac
    windows="" benches=""
    for _ in $(seq "$pairs"); do
        window_ms="" bench_ms=""
        rm -rf "$work/home" && cp -a "$work/home.first" "$work/home"
        case $walk in
            strip:*) read_at "${walk#strip:}" ;;
            pages:*) turn_at "${walk#pages:}" ;;
        esac
        if [ -n "$window_ms" ] && [ -n "$bench_ms" ]; then
            windows+=" $window_ms" benches+=" $bench_ms"
        fi
    done
    [ "$pairs" -gt 1 ] && [ -n "$windows" ] || continue
    echo "$windows|$benches" | awk -v walk="$walk" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -F'|' '
        function median(s, a, n, i, j, t) { n = split(s, a, " "); for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
            if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
        { n = split($1, w, " "); split($2, b, " "); r = ""
          for (i = 1; i <= n; ++i) r = r sprintf("%s%.2f", i > 1 ? ", " : "", w[i] / b[i])
          printf "%s, %d pairs: the window %.1f ms a page, bench_frame %.1f (medians); the window %.2f x that (pairs %s; load average %s)\n",
              walk, n, median($1), median($2), median($1) / median($2), r, load }'
done
echo "load at the end: $(cat /proc/loadavg)"
