#!/usr/bin/env bash
# Sourced by the window benchmarks (idle_window.sh, read_window.sh, exit_window.sh and the two soaks), with
# $me, $build, $settle and $span set:
# checks the tools, starts Xvfb and the sample service (ended with the script), and gives the helpers
# that read the client's screen from its log and click in its window as a person does.
kuv="$build/app/kuv"
service="$build/tools/sample-service/kuv-sample-service"
for f in "$kuv" "$service"; do
    [ -x "$f" ] || { echo "$me: $f is not built" >&2; exit 1; }
done
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$me: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kuv-idle-XXXXXX)
xvfb_pid="" service_pid="" client_pid=""
cleanup() {
    for pid in ${sampler_pid:-} ${perf_pid:-} $client_pid $service_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap 'stop_busy; cleanup' EXIT

# Busy loops on the script's own cores (those `taskset` gives it) for the rest of its run, so that the walks
# beside each other meet the same loaded cores; ended with the script.
busy_pids=""
start_busy() {
    for _ in $(seq "$1"); do
        ( exec sh -c 'while :; do :; done' ) &
        busy_pids+=" $!"
    done
}
stop_busy() {
    local pid
    for pid in $busy_pids; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    busy_pids=""
}

# Our own X server on a free display.
# It keeps what was set on it when its last client goes (-noreset: the window manager's marks, below).
keep=-noreset
[ -z "${KUV_NO_WM_CHECK:-}" ] || keep=""
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp $keep 5>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "$me: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")" WAYLAND_DISPLAY="" GTK_A11Y=none NO_AT_BRIDGE=1
# A desktop has a window manager, which names its check window on the root window (_NET_SUPPORTING_WM_CHECK)
# with the hints it supports (_NET_SUPPORTED). With none, GDK asks the server for them again at every wheel
# notch and twice a frame, a round trip each (the main thread put to sleep and woken): about a third of the
# window's main-thread sleeps in a walk, which a person's desktop never costs. The root window stands as
# the check window, naming only itself among the hints (none that would have GDK wait for a compositor),
# and the window of its own that a window manager has a client keep the time of the user's last input on
# (_NET_WM_USER_TIME_WINDOW): without it GDK writes that time on the client's window at every press and
# wheel notch, and the server's notice of the change woke the client once more a notch.
# KUV_NO_WM_CHECK=1 leaves the server bare, as before.
if [ -z "${KUV_NO_WM_CHECK:-}" ]; then
    python3 - <<'WM' || { echo "$me: could not name a window manager's check window" >&2; exit 1; }
import ctypes, ctypes.util
x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    raise SystemExit(1)
root = x.XDefaultRootWindow(d)
XA_ATOM, XA_WINDOW = 4, 33
check = x.XInternAtom(d, b"_NET_SUPPORTING_WM_CHECK", 0)
supported = x.XInternAtom(d, b"_NET_SUPPORTED", 0)
user_time_window = x.XInternAtom(d, b"_NET_WM_USER_TIME_WINDOW", 0)
window = (ctypes.c_ulong * 1)(root)
atoms = (ctypes.c_ulong * 3)(check, supported, user_time_window)
x.XChangeProperty(d, root, check, XA_WINDOW, 32, 0, window, 1)
x.XChangeProperty(d, root, supported, XA_ATOM, 32, 0, atoms, 3)
x.XCloseDisplay(d)
WM
fi

# --verbose: a line a request in service.log ("GET <address> -> <status> (<bytes> bytes)"), which tells
# read_window.sh the page pictures the client asked for, in its order.
"$service" --port 0 --data "$work/service" --verbose >"$work/service.out" 2>"$work/service.log" &
service_pid=$!
base=""
for _ in $(seq 100); do
    base=$(head -n 1 "$work/service.out" 2>/dev/null || true)
    [ -n "$base" ] && break
    sleep 0.1
done
[ -n "$base" ] || { echo "$me: the sample service did not start" >&2; exit 1; }
base=${base%/}
hostport=${base#http://}
export KUV_API_BASE="$base/" KUV_PAY_BASE="$base/" KUV_WEB_BASE="$base" KUV_PAY_PROCESSOR="$base/"
export KUV_RECOMMEND_SERVICE="$base/"
export KUV_IMAGE_HOST="$hostport" KUV_TRACKING_HOST="$hostport" KUV_REACHABILITY_HOST="${hostport%%:*}"

ticks=$(getconf CLK_TCK)
# User + system CPU of a process in clock ticks (fields 14 and 15 of its stat, counted after the name).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# The times a thread (or process) went to sleep of its own accord: its voluntary context switches.
sleeps() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/status"; }

# Turns the wheel where the pointer is: n notches of the button given (4 up, 5 down), interval milliseconds
# apart on a fixed schedule from the first, which comes at the time given (seconds since 1970): the
# program takes up to a second and a half to start here, a wait the walk's counts should not take in. A wheel's notch reaches the client as a press and a release
# together, read at one wake-up; xdotool's click sends the release after the press is out (a person's
# click of a button), so each notch woke the client twice, where the benchmarks beside take one event.
# Here both go to the X server in one write; the server still hands each on as it takes it, so the
# client reads both at one wake-up when it wakes after both came (about three notches in five at 10
# pages a second, at a load of 15).
wheel() {
    python3 - "$1" "$2" "$3" "$4" <<'NOTCHES'
import ctypes, ctypes.util, sys, time
button, n, interval, start = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]) / 1000, float(sys.argv[4])
x = ctypes.CDLL(ctypes.util.find_library("X11"))
xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = x.XOpenDisplay(None)
if not d:
    raise SystemExit(1)
for i in range(n):
    wait = start + i * interval - time.time()
    if wait > 0:
        time.sleep(wait)
    xtest.XTestFakeButtonEvent(d, button, 1, 0)
    xtest.XTestFakeButtonEvent(d, button, 0, 0)
    x.XFlush(d)
x.XCloseDisplay(d)
NOTCHES
}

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
# The titles under the covers of "热门推荐" (the first cover's row and the next), in the order shown.
covers() {
    shown "$1" | awk '/^kuv: label / && / 热门推荐$/ { split($3, g, ","); hy = g[2]; next }
        hy != "" && /^kuv: label / { split($3, g, ","); if (g[2] > hy + 60 && g[2] < hy + 360 && g[3] > 60 && g[3] < 120) {
            sub(/^kuv: label [^ ]+ /, ""); print } }'
}
# Opens the book city's first comic ("热门推荐"'s first cover, just above its title) in the reader. Each
# click waits for the screen it clicks on to be in place, and is made again while the next screen does not
# come.
open_reader() {
    local log=$1 cover
    wait_screen "$log" BookCityViewController 30 || { echo "$me: the book city did not show" >&2; return 1; }
    for _ in $(seq 40); do
        cover=$(covers "$log" | head -n 1)
        [ -n "$cover" ] && break
        sleep 0.5
    done
    [ -n "$cover" ] || { echo "$me: no cover in the book city" >&2; return 1; }
    read_cover "$log" "$cover" 开始阅读 继续阅读 0
}
# Opens the comic of the book city's cover named and reads it in the reader: the comic's page's first
# button, or its second, after the seconds given for the page to learn where the comic was left.
read_cover() {
    local log=$1 cover=$2 first=$3 second=$4 settle=$5
    for _ in $(seq 5); do
        last_screen "$log" | grep -q BookCityViewController && click_text "$log" "$cover" -60
        wait_screen "$log" ComicHomePageController 10 && break
    done
    wait_screen "$log" ComicHomePageController 1 || { echo "$me: the comic's page did not open" >&2; return 1; }
    sleep "$settle"
    for _ in $(seq 20); do
        if last_screen "$log" | grep -q ComicHomePageController; then
            click_text "$log" "$first" || click_text "$log" "$second" || { sleep 0.5; continue; }
        fi
        wait_screen "$log" Read 10 && break
    done
    wait_screen "$log" Read 1 || { echo "$me: the reader did not open (on top: $(last_screen "$log"))" >&2; return 1; }
    # The first-time guide over the pages goes with a click.
    sleep 3
    click_text "$log" "显示菜单" || true
}

# A soak's start: a first launch (it shows the welcome screen; the later ones the book city), ended, then
# the launch the soak reads in, once its book city shows. Sets log, window, its size in pixels (w, h),
# and a chapter of the strip read over $chapter_seconds: 18 pages, each the screen's width tall at the
# pages' aspect (1080 x 1600), in notches (of 60 points) an interval (ms) apart.
start_soak_client() {
    "$kuv" --home "$work/home" >"$work/kuv-first.log" 2>&1 &
    client_pid=$!
    wait_screen "$work/kuv-first.log" WelcomeViewController 120 || echo "$me: the first launch showed no welcome" >&2
    sleep 3
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true

    log="$work/kuv-soak.log"
    "$kuv" --home "$work/home" >"$log" 2>&1 &
    client_pid=$!
    wait_screen "$log" BookCityViewController 120 || { echo "$me: the book city did not show" >&2; exit 1; }
    window=$(xdotool search --sync --onlyvisible --pid "$client_pid" | head -n 1)
    local geometry
    geometry=$(xdotool getwindowgeometry --shell "$window")
    w=$(echo "$geometry" | awk -F= '/^WIDTH=/ { print $2 }'); h=$(echo "$geometry" | awk -F= '/^HEIGHT=/ { print $2 }')
    notches=$(awk 'BEGIN { printf "%d", 18 * 320 * 1600 / 1080 / 60 + 0.5 }')
    interval=$(awk -v n="$notches" -v s="$chapter_seconds" 'BEGIN { printf "%d", 1000 * s / n + 0.5 }')
}
