#!/usr/bin/env bash
# The idle window: the CPU the client's process uses over 10 s once its launch has settled, in its
# window under Xvfb, against the sample service (aim: < 0.1 s). Three launches in one sandbox: the first
# (the welcome screen over the tab shell), a later one (the launch advertisement, then the book city
# with its banner carousel), and one more that opens the book city's first comic in the reader by
# clicking in the window as a person does (its cover, then its start button) and measures the reader
# left alone. Also prints the threads and the resident memory at the end.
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
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "idle_window.sh: $tool is not installed" >&2; exit 1; }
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
    wait_screen "$log" BookCityViewController 30 || { echo "idle_window.sh: the book city did not show" >&2; return 1; }
    for _ in $(seq 40); do
        cover=$(shown "$log" | awk '/^kuv: label / && / 热门推荐$/ { split($3, g, ","); hy = g[2]; next }
            hy != "" && /^kuv: label / { split($3, g, ","); if (g[2] > hy + 60 && g[2] < hy + 360 && g[3] > 60 && g[3] < 120) {
                sub(/^kuv: label [^ ]+ /, ""); print; exit } }')
        [ -n "$cover" ] && break
        sleep 0.5
    done
    [ -n "$cover" ] || { echo "idle_window.sh: no cover in the book city" >&2; return 1; }
    for _ in $(seq 5); do
        last_screen "$log" | grep -q BookCityViewController && click_text "$log" "$cover" -60
        wait_screen "$log" ComicHomePageController 10 && break
    done
    wait_screen "$log" ComicHomePageController 1 || { echo "idle_window.sh: the comic's page did not open" >&2; return 1; }
    for _ in $(seq 20); do
        if last_screen "$log" | grep -q ComicHomePageController; then
            click_text "$log" "开始阅读" || click_text "$log" "继续阅读" || { sleep 0.5; continue; }
        fi
        wait_screen "$log" Read 10 && break
    done
    wait_screen "$log" Read 1 || { echo "idle_window.sh: the reader did not open (on top: $(last_screen "$log"))" >&2; return 1; }
    # The first-time guide over the pages goes with a click.
    sleep 3
    click_text "$log" "显示菜单" || true
}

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
measure "reader (strip, left alone)" open_reader
