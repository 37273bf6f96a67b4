#!/usr/bin/env bash
# Reading in the window: the client in its window under Xvfb against the sample service opens the book
# city's first comic in the strip reader by clicking as a person does, then the wheel moves the strip at
# a pace of pages a second (xdotool's notches, 60 points each, spread evenly) for a few seconds. Printed
# for each pace: the process's CPU per page read (the pages from the reader's own counter), the frames
# the window drew, the tile pictures it handed to GTK and the share of the frame's pixels drawn and
# copied, beside bench_frame's figures for the same pace (the draw as the window draws it, without GTK).
#
#   benchmarks/read_window.sh [build dir (build-rel)] [seconds to settle (12)] [seconds read (5)]
#
# Needs kuv and kuv-sample-service built in the build dir, Xvfb installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-rel}
settle=${2:-12}
span=${3:-5}
kuv="$build/app/kuv"
service="$build/tools/sample-service/kuv-sample-service"
for f in "$kuv" "$service"; do
    [ -x "$f" ] || { echo "read_window.sh: $f is not built" >&2; exit 1; }
done
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "read_window.sh: $tool is not installed" >&2; exit 1; }
done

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
[ -s "$work/display" ] || { echo "read_window.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")" WAYLAND_DISPLAY="" GTK_A11Y=none NO_AT_BRIDGE=1

"$service" --port 0 --data "$work/service" >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
base=""
for _ in $(seq 100); do
    base=$(head -n 1 "$work/service.out" 2>/dev/null || true)
    [ -n "$base" ] && break
    sleep 0.1
done
[ -n "$base" ] || { echo "read_window.sh: the sample service did not start" >&2; exit 1; }
base=${base%/}
hostport=${base#http://}
export KUV_API_BASE="$base/" KUV_PAY_BASE="$base/" KUV_WEB_BASE="$base" KUV_PAY_PROCESSOR="$base/"
export KUV_RECOMMEND_SERVICE="$base/"
export KUV_IMAGE_HOST="$hostport" KUV_TRACKING_HOST="$hostport" KUV_REACHABILITY_HOST="${hostport%%:*}"

ticks=$(getconf CLK_TCK)
# User + system CPU of a process in clock ticks (fields 14 and 15 of its stat, counted after the name).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# What the client shows, in screen points: its "kuv: label x,y,w,h text" lines, asked for by SIGUSR1.
shown() {
    local log=$1 before
    before=$(grep -c "kuv: texts end" "$log" || true)
    kill -USR1 "$client_pid"
    for _ in $(seq 100); do
        [ "$(grep -c "kuv: texts end" "$log" || true)" -gt "$before" ] && break
        sleep 0.1
    done
    awk '/kuv: texts end/ { last = block; block = ""; next } /^kuv: (label|field) / { block = block $0 "\n" } END { printf "%s", last }' "$log"
}
# Clicks the middle of the first label showing a text (in points; the window is 320 points wide) and
# answers whether there was one; dy moves the click up or down.
click_text() {
    local log=$1 text=$2 dy=${3:-0} window geometry width at
    at=$(shown "$log" | awk -v t="$text" '{ line = $0; sub(/^kuv: [a-z]+ /, "", line); split(line, g, " ");
        rest = substr(line, length(g[1]) + 2); if (rest == t) { print g[1]; exit } }')
    [ -n "$at" ] || return 1
    window=$(xdotool search --sync --onlyvisible --pid "$client_pid" | head -n 1)
    geometry=$(xdotool getwindowgeometry --shell "$window")
    width=$(echo "$geometry" | awk -F= '/^WIDTH=/ { print $2 }')
    echo "$at" | awk -F, -v s="$width" -v dy="$dy" '{ k = s / 320; printf "%d %d\n", ($1 + $3 / 2) * k, ($2 + $4 / 2 + dy) * k }' |
        { read -r x y; xdotool mousemove --window "$window" "$x" "$y" click 1; }
}
# The screen the client last said is on top and in place ("kuv: screen <Class>"; a screen still sliding in
# takes no clicks and is named once it is in place).
last_screen() { grep "^kuv: screen " "$1" | tail -n 1 | cut -d' ' -f3; }
# Waits up to $3 seconds until the screen on top matches $2; answers whether it does.
wait_screen() {
    local log=$1 pattern=$2 seconds=$3
    for _ in $(seq $((seconds * 4))); do
        last_screen "$log" | grep -q -- "$pattern" && return 0
        sleep 0.25
    done
    last_screen "$log" | grep -q -- "$pattern"
}
# Opens the book city's first comic ("热门推荐"'s first cover, just above its title) in the reader. Each
# click waits for the screen it clicks on to be in place, and is made again while the next screen does not
# come.
open_reader() {
    local log=$1 cover
    wait_screen "$log" BookCityViewController 30 || { echo "read_window.sh: the book city did not show" >&2; return 1; }
    for _ in $(seq 40); do
        cover=$(shown "$log" | awk '/^kuv: label / && / 热门推荐$/ { split($3, g, ","); hy = g[2]; next }
            hy != "" && /^kuv: label / { split($3, g, ","); if (g[2] > hy + 60 && g[2] < hy + 360 && g[3] > 60 && g[3] < 120) {
                sub(/^kuv: label [^ ]+ /, ""); print; exit } }')
        [ -n "$cover" ] && break
        sleep 0.5
    done
    [ -n "$cover" ] || { echo "read_window.sh: no cover in the book city" >&2; return 1; }
    for _ in $(seq 5); do
        last_screen "$log" | grep -q BookCityViewController && click_text "$log" "$cover" -60
        wait_screen "$log" ComicHomePageController 10 && break
    done
    wait_screen "$log" ComicHomePageController 1 || { echo "read_window.sh: the comic's page did not open" >&2; return 1; }
    for _ in $(seq 20); do
        if last_screen "$log" | grep -q ComicHomePageController; then
            click_text "$log" "开始阅读" || click_text "$log" "继续阅读" || { sleep 0.5; continue; }
        fi
        wait_screen "$log" Read 10 && break
    done
    wait_screen "$log" Read 1 || { echo "read_window.sh: the reader did not open (on top: $(last_screen "$log"))" >&2; return 1; }
    # The first-time guide over the pages goes with a click.
    sleep 3
    click_text "$log" "显示菜单" || true
}

# The reader's own page counter ("n/18" in its bottom bar).
page_now() { shown "$1" | awk '/^kuv: label / { for (i = 4; i <= NF; ++i) if ($i ~ /^[0-9]+\/[0-9]+$/) { split($i, p, "/"); print p[1]; exit } }'; }
counts_now() { grep "^kuv: frames " "$1" | tail -n 1 | awk '{ print $3, $5, $9, $12 }'; }

read_at() {
    local pace=$1 log="$work/kuv-read-$1.log" window geometry w h notches interval page0 page1 before after c0 c1
    "$kuv" --home "$work/home" >"$log" 2>&1 &
    client_pid=$!
    sleep "$settle"
    open_reader "$log" || exit 1
    sleep 4
    window=$(xdotool search --sync --onlyvisible --pid "$client_pid" | head -n 1)
    geometry=$(xdotool getwindowgeometry --shell "$window")
    w=$(echo "$geometry" | awk -F= '/^WIDTH=/ { print $2 }'); h=$(echo "$geometry" | awk -F= '/^HEIGHT=/ { print $2 }')
    xdotool mousemove --window "$window" $((w / 2)) $((h / 2))
    # A page of the strip is the screen's width tall at the pages' aspect (the sample's 1080 x 1600).
    notches=$(awk -v p="$pace" -v s="$span" 'BEGIN { printf "%d", p * s * 320 * 1600 / 1080 / 60 + 0.5 }')
    interval=$(awk -v n="$notches" -v s="$span" 'BEGIN { printf "%.4f", s / n }')
    page0=$(page_now "$log"); c0=$(counts_now "$log")
    before=$(cpu_ticks "$client_pid")
    for _ in $(seq "$notches"); do xdotool click 5; sleep "$interval"; done
    sleep 0.5
    after=$(cpu_ticks "$client_pid")
    page1=$(page_now "$log"); c1=$(counts_now "$log")
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
    echo "$c0 $c1" | awk -v pace="$pace" -v t=$((after - before)) -v hz="$ticks" -v s="$span" -v p0="$page0" -v p1="$page1" \
        -v px=$((640 * 1136)) '{
        pages = p1 - p0; frames = $5 - $1; tiles = $6 - $2; drawn = $7 - $3; copied = $8 - $4
        fmt = "window, strip at %2d pages/s: %.2f s of CPU over %.1f s = %.0f %% of a core, %d pages read, %.0f ms a page; "
        fmt = fmt "frames drawn %d, tiles handed over %d (%.1f a frame), per frame %.0f %% of a 640 x 1136 picture drawn, %.0f %% copied\n"
        per = (pages > 0) ? 1000 * t / hz / pages : 0
        a = frames ? tiles / frames : 0; d = frames ? 100 * drawn / frames / px : 0; c = frames ? 100 * copied / frames / px : 0
        printf fmt, pace, t / hz, s + 0.5, 100 * t / hz / (s + 0.5), pages, per, frames, tiles, a, d, c }'
}

# A first launch shows the welcome screen; the later ones the book city.
"$kuv" --home "$work/home" >"$work/kuv-first.log" 2>&1 &
client_pid=$!
sleep "$settle"
kill "$client_pid" 2>/dev/null || true
wait "$client_pid" 2>/dev/null || true
client_pid=""
read_at 3
read_at 10
