#!/usr/bin/env bash
# The exit's time: the client in its window under Xvfb against the sample service, logged in with the
# service's catalogue on its shelf and a chapter read, is closed by Ctrl+Q (xdotool) a few seconds into
# each launch; then it is stopped by SIGTERM in its window, and the headless client by SIGTERM, the same
# way. Each exit is timed from just before the key (handed to an xdotool already connected to the
# display) or the signal is sent until the shell's `wait` returns, and set beside the floor: the same
# stop of a process that does nothing else (kuv-idle-baseline's window, which closes on Ctrl+Q as the
# client's does and ends at once on SIGTERM; `sleep` for SIGTERM headless), run alternately with the
# client; or, with an earlier build named, the same stop of that build's client. Printed: each run, then the
# median and the slowest of each, with the load average at the start and the end. For the client's runs
# the exit's own logged steps (KUV_LOG_LEVEL=debug, "kuv: exit: ...") split each time into the wait until
# its first step, its steps, and the time after its last step (the system ending the process); the
# slowest run's steps are printed. With an earlier build named, its steps are printed too, and the wait until
# each side's first step (a key's way to the window's close, a signal's to the main thread) is summed up
# apart from the system's end of the process, which dwarfs it on a busy machine.
#
#   benchmarks/exit_window.sh [build dir (build-rel)] [runs (20)] [seconds to settle (5)] [earlier build dir]
#
# The seconds to settle may be a range, LOW-HIGH (e.g. 0-4): each stop then comes at a random time in it
# (to the millisecond, printed with the run), so that stops meet the launch's steps as well as its settled
# screen; the client and the floor or earlier build beside it get the same time. With EXIT_LOGS=DIR each of
# the client's logs is kept there; EXIT_STOPS="ctrl+q ctrl+q-launch window-TERM TERM" names the stops measured
# (all four).
#
# ctrl+q-launch is Ctrl+Q in the launch's first frame: the key goes as soon as the window shows (looked for
# every few milliseconds, not at the settle time), while the window draws its first frame; the client logs
# when that frame ended (KUV_LOG_LEVEL=debug, "kuv: window: first frame drawn"), or when it gave it up for
# a key waiting ("kuv: window: a frame given up for input"), and each run says whether the key came before.
# With EXIT_LAUNCH_WITHIN=MS the key goes at a random time within MS milliseconds of the window showing (as
# a person's press in the first moments after it shows), the same for the client and the build beside it.
#
# With EXIT_ROUNDS=N each stop is measured in N rounds of the runs: each round is summed up, then all of
# them together, with the slowest of each round's runs across the rounds (its median and range), since one
# round's slowest alone moves by 100 ms or more between rounds of the same build on a busy machine.
#
# With EXIT_BUSY=N, N busy loops run on the script's own cores (those `taskset` gives it) from its start to
# its end, so that the client's cores are full as on a busy machine (`taskset -c 4-7` and EXIT_BUSY=8 put
# two beside each core the client runs on); the load average printed counts them.
#
# With EXIT_TRACE=1 (root, the kernel's tracing under /sys/kernel/tracing) each stop is also traced, its
# threads' and its parent's scheduling only, and the process's end after its exit call is split for the
# client and the floor alike: until its threads are all ending, the memory given back (and on which thread,
# how long of it that thread waited preempted), its last thread gone (what the kernel does after the
# memory: the files closed, and that thread's waits for a core), and then until the parent's `wait` returns.
#
# Needs kuv, kuv-sample-service and kuv-idle-baseline built in the build dir, Xvfb, xdotool, curl and jq
# (an earlier build needs only its app/kuv and app/kuv-window).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-rel}
runs=${2:-20}
settle=${3:-5}
settle_low=${settle%-*} settle_high=${settle#*-}
earlier=${4:-}
rounds=${EXIT_ROUNDS:-1}
span=0
me=exit_window.sh
. "$top/benchmarks/window_bench_common.sh"
floor_program="$build/benchmarks/kuv-idle-baseline"
[ -x "$floor_program" ] || { echo "$me: $floor_program is not built" >&2; exit 1; }
[ -z "${EXIT_LOGS:-}" ] || mkdir -p "$EXIT_LOGS"
[ -z "$earlier" ] || [ -x "$earlier/app/kuv" ] || { echo "$me: $earlier/app/kuv is not built" >&2; exit 1; }
for tool in curl jq; do
    command -v "$tool" >/dev/null || { echo "$me: $tool is not installed" >&2; exit 1; }
done
export KUV_LOG_LEVEL=debug
start_busy "${EXIT_BUSY:-0}"
tracing=""
if [ -n "${EXIT_TRACE:-}" ]; then
    tracing=/sys/kernel/tracing/instances/kuv-exit-$$
    mkdir "$tracing" || { echo "$me: the kernel's tracing is not open to this user" >&2; exit 1; }
    trap 'stop_busy; rmdir "$tracing" 2>/dev/null || true; cleanup' EXIT
    echo 8192 >"$tracing/buffer_size_kb"
    echo mono >"$tracing/trace_clock"
    for event in syscalls/sys_enter_exit_group syscalls/sys_exit_wait4 sched/sched_process_exit sched/sched_switch \
        kmem/rss_stat; do
        echo 1 >"$tracing/events/$event/enable"
    done
fi
# Arms the trace for the stop of process $1: its threads and this shell, which waits for it.
trace_arm() {
    [ -n "$tracing" ] || return 0
    echo 0 >"$tracing/tracing_on"
    echo >"$tracing/trace"
    echo "$(ls "/proc/$1/task" | tr '\n' ' ')$BASHPID" >"$tracing/set_event_pid"
    echo 1 >"$tracing/tracing_on"
    echo stop >"$tracing/trace_marker"
}
trace_keep() {
    [ -n "$tracing" ] || return 0
    echo 0 >"$tracing/tracing_on"
    cp "$tracing/trace" "$1"
}
trace_kept() { [ -z "$tracing" ] || mv "$work/stop.trace" "$work/$1.trace"; }
# The process's end in a trace: from its exit call (or, killed by a signal, its first thread's end) until
# its threads are all ending; the memory given back, by which thread and how long it waited preempted
# meanwhile; until the parent's wait returned.
trace_split() {
    awk -v shell="$2" 'match($0, / [0-9]+\.[0-9]+: [a-z_0-9]+/) {
        t = substr($0, RSTART + 1, RLENGTH - 1); ev = t; sub(/:.*/, "", t); sub(/^[^ ]+ /, "", ev)
        rest = substr($0, RSTART + RLENGTH, 4)
        t *= 1000; who = $0; sub(/^ +/, "", who); sub(/ +\[.*/, "", who); tid = who; sub(/.*-/, "", tid)
        if (ev == "sys_exit_group" && rest ~ /^\(/) { if (e == "") e = t; next }
        if (ev == "sched_process_exit") { if (e == "") e = t; xl = t; n++; next }
        if (ev == "rss_stat" && e != "") { if (r1 == "") { r1 = t; mt = tid; mc = who } rl = t; next }
        if (ev == "sys_wait4" && rest ~ /^ ->/ && tid == shell && e != "") { w = t; next }
        if (ev == "sched_switch") {
            sw[++ns] = t; line[ns] = $0
            # A thread of the process gone for good (not the shell): the last one ends the process.
            if (e != "" && $0 ~ /prev_state=X/ && $0 !~ ("prev_pid=" shell " ")) d = t
        }
    }
    # The time thread $1 spent switched out while runnable between $2 and $3.
    function preempted(tid, from, to,    i, off, out) {
        off = 0; out = ""
        for (i = 1; i <= ns; i++) {
            if (sw[i] < from || sw[i] > to) continue
            if (index(line[i], "prev_pid=" tid " ") && line[i] ~ /prev_state=R/) out = sw[i]
            else if (index(line[i], "next_pid=" tid " ") && out != "") { off += sw[i] - out; out = "" }
        }
        return off
    }
    END {
        if (e == "" || r1 == "" || w == "") { print "kernel: no end traced"; exit }
        if (d == "" || d < rl) d = rl
        printf "kernel: %d threads all ending %.0f ms after the exit call, memory given back %.0f-%.0f ms after it on %s (%.0f ms of it preempted), its last thread gone at %.0f ms (%.0f ms of it preempted), the parent woken at %.0f ms",
            n, xl - e, r1 - e, rl - e, mc, preempted(mt, r1, rl), d - e, preempted(mt, rl, d), w - e }' "$1"
}
# Sets the variable named $1 to the time of day in milliseconds, from bash's own clock (no process started).
stamp() { local t=${EPOCHREALTIME/[.,]/}; printf -v "$1" '%d' $((t / 1000)); }

# The service's test reader, logged in as the client keeps a login, with the catalogue's comics on the
# cloud shelf (the first launch brings them down).
login=$(curl -sf "$base/v3/app/ios/phone/member/login?username=test&password=test123&version=1.0.0&")
key=$(echo "$login" | jq -r '.data.returnData.key')
user_id=$(echo "$login" | jq -r '.data.returnData.user.user_id')
[ -n "$key" ] && [ "$key" != null ] || { echo "$me: the test reader could not log in" >&2; exit 1; }
records=""
for i in $(seq 0 39); do records+="$((10001 + i))|add|$((1600000000 + i)).000000|1^"; done
curl -sf -o /dev/null --data-urlencode "key=$key" --data-urlencode "data=$(printf '%s' "$records" | base64 -w0)" \
    --data-urlencode "query=2" "$base/v3/app/ios/phone/fav/index?" || { echo "$me: the shelf was not stored" >&2; exit 1; }
user_data="$work/home/Documents/com.kuv.comic/userData"
mkdir -p "$user_data"
jq -n --arg key "$key" --arg id "$user_id" '{"$archiver": "kuv", "$version": 1, "$top": {"User": {"$class": "User",
    "key": $key, "userId": $id, "userType": 1, "level": 0, "vipLevel": 0, "ticket": 0, "userCoin": 0, "vip_type": 0,
    "password": "", "bound_email": 0, "nickname_edit": 0, "shareState": 0}}}' >"$user_data/User.txt"

# A first launch (the welcome screen; the shelf comes down), then one that reads a chapter.
"$kuv" --home "$work/home" >"$work/kuv-first.log" 2>&1 &
client_pid=$!
sleep "$(awk -v s="$settle_high" 'BEGIN { print (s > 5 ? s : 5) }')"
kill "$client_pid" 2>/dev/null || true
wait "$client_pid" 2>/dev/null || true
"$kuv" --home "$work/home" >"$work/kuv-read.log" 2>&1 &
client_pid=$!
open_reader "$work/kuv-read.log" || exit 1
sleep 2
kill "$client_pid" 2>/dev/null || true
wait "$client_pid" 2>/dev/null || true
client_pid=""

# The wait before a stop, in seconds: the settle time, or a random one within its range.
pick_wait() {
    awk -v lo="$settle_low" -v hi="$settle_high" -v seed="$1" 'BEGIN { srand(seed); printf "%.3f", lo + rand() * (hi - lo) }'
}
# The key goes as a person's keyboard sends it, to the window that has the keyboard's focus (xdotool's
# `key --window` sends a made-up event to a window without the focus, which GTK does not take): a window
# that does not have the focus yet does not hear it, as it would not hear a person. The pointer stays away
# from the windows, so that it does not choose where a key goes.
xdotool mousemove 1279 1023
# The window a process shows (waited for up to 120 s), or nothing once the process has ended without one.
# On a machine shared with other scripts a launch can end before its window shows, e.g. by another's late
# kill of a process id the system has since given to it (ids wrap at 32768 here): that launch is made again
# rather than ending the whole run.
window_of() {
    local pid=$1 search watch
    timeout 120 xdotool search --sync --onlyvisible --pid "$pid" >"$work/window-id" 2>/dev/null &
    search=$!
    ( while kill -0 "$pid" 2>/dev/null; do sleep 0.5; done; kill "$search" 2>/dev/null ) &
    watch=$!
    wait "$search" 2>/dev/null || true
    kill "$watch" 2>/dev/null || true
    wait "$watch" 2>/dev/null || true
    head -n 1 "$work/window-id"
}
lost_launch() {
    local status=0
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || status=$?
    echo "$me: $1 ended (status $status) before it was stopped; that launch is made again" >&2
    client_pid=""
}
# One stop: starts the program ($2...), waits $stop_wait s (a window: until it shows and then that long),
# sends the stop ($1: ctrl+q, window-TERM or TERM) and sets stop_at (when it was sent) and stop_ms (until
# `wait` returned).
stop_once() {
    local how=$1 window t1 pid helpers="" sender=""
    shift
    "$@" >"$work/stop.log" 2>&1 &
    client_pid=$!
    if [ "$how" = ctrl+q-launch ]; then
        # The key's sender connects first; the window is looked for as often as a search can start.
        exec {keys}> >(exec xdotool - >/dev/null 2>&1)
        sender=$!
        ( sleep 12; if kill -0 "$client_pid" 2>/dev/null; then echo "$me: the stop was missed; sent again" >&2
            xdotool key ctrl+q; fi ) &
        helpers=$!
        local shown=""
        for _ in $(seq 6000); do
            kill -0 "$client_pid" 2>/dev/null || break
            if xdotool search --onlyvisible --pid "$client_pid" >/dev/null 2>&1; then shown=1; break; fi
        done
        if [ -z "$shown" ]; then
            exec {keys}>&-
            wait "$sender" 2>/dev/null || true
            for pid in $helpers; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
            lost_launch "$1"
            return 1
        fi
        [ "${EXIT_LAUNCH_WITHIN:-0}" = 0 ] || sleep "$stop_wait"
        trace_arm "$client_pid"
        stamp stop_at
        echo "key ctrl+q" >&"$keys"
        exec {keys}>&-
    elif [ "$how" = ctrl+q ]; then
        window=$(window_of "$client_pid")
        [ -n "$window" ] || { lost_launch "$1"; return 1; }
        # The key goes through an xdotool started now, which connects to the display while the program
        # settles and then reads its command: the time counted starts at the key, as a person's does, not
        # at the start of a program that sends it (a start costs tens of milliseconds on a busy machine).
        exec {keys}> >(exec xdotool - >/dev/null 2>&1)
        sender=$!
        # A program still running 2 s after the key missed it and gets it again (the run then shows the
        # 2 s); the watch starts now, so that no process starts at the key.
        ( sleep "$(awk -v w="$stop_wait" 'BEGIN { print w + 2 }')"; if kill -0 "$client_pid" 2>/dev/null; then echo "$me: the stop was missed; sent again" >&2
            xdotool key ctrl+q; fi ) &
        helpers=$!
        sleep "$stop_wait"
        # One that ended meanwhile was stopped by something else: it is made again.
        if ! kill -0 "$client_pid" 2>/dev/null; then
            exec {keys}>&-
            wait "$sender" 2>/dev/null || true
            for pid in $helpers; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
            lost_launch "$1"
            return 1
        fi
        trace_arm "$client_pid"
        stamp stop_at
        echo "key ctrl+q" >&"$keys"
        exec {keys}>&-
    else
        if [ "$how" = window-TERM ]; then
            window=$(window_of "$client_pid")
            [ -n "$window" ] || { lost_launch "$1"; return 1; }
        fi
        sleep "$stop_wait"
        # One that ended meanwhile was stopped by something else: it is made again.
        kill -0 "$client_pid" 2>/dev/null || { lost_launch "$1"; return 1; }
        trace_arm "$client_pid"
        stamp stop_at
        kill -TERM "$client_pid"
    fi
    wait "$client_pid" 2>/dev/null || true
    stamp t1
    trace_keep "$work/stop.trace"
    # Nothing of this stop outlives it: a key left waiting could reach the next program's window. The
    # key's sender ends by itself once it has sent the key's release: one killed between the press and
    # the release (the floor ends at the press) left Ctrl and Q held on the server, whose repeat then
    # closed each window after it as soon as it had the focus.
    [ -z "$sender" ] || wait "$sender" 2>/dev/null || true
    for pid in $helpers; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    client_pid=""
    stop_ms=$((t1 - stop_at))
}
# The client's steps of one exit: the wait until its first step, its steps' span, the time after the last.
steps_of() {
    local log=$1 t0=$2 total=$3
    awk -v t0="$t0" -v total="$total" '/kuv: exit: / { if (match($0, /\(([0-9.]+) ms since 1970\)/)) {
        s = substr($0, RSTART + 1); sub(/ ms.*/, "", s); first = s } last = $0; sub(/.* at /, "", last); sub(/ ms.*/, "", last) }
        END { if (first == "") { print "no steps logged"; exit } w = first - t0; printf "to its first step %.0f ms, its steps %.1f ms, after them %.0f ms", w, last, total - w - last }' "$log"
}

# The milliseconds from the stop's sending ($2) to the first logged step of the exit in log $1 (-1: none).
first_step_of() {
    awk -v t0="$2" '/kuv: exit: / && match($0, /\(([0-9.]+) ms since 1970\)/) { s = substr($0, RSTART + 1); sub(/ ms.*/, "", s)
        printf "%.0f\n", s - t0; found = 1; exit } END { if (!found) print -1 }' "$1"
}
# Where the key ($2, ms since 1970) fell against the window's first frame, as the client logged it in $1: a
# frame given up for the key (its press seen waiting while the frame drew) ends there.
first_frame_of() {
    awk -v t0="$2" '/kuv: window: (first frame drawn|a frame given up for input)/ && match($0, /\(([0-9.]+) ms since 1970\)/) {
        s = substr($0, RSTART + 1); sub(/ ms.*/, "", s); d = s - t0
        what = $0 ~ /given up/ ? "the first frame was given up for it" : "the first frame ended"
        if (d >= 0) printf "  (the key %.0f ms before %s)", d, what; else printf "  (the key %.0f ms after the first frame)", -d
        found = 1; exit } END { if (!found) print "  (no first frame drawn)" }' "$1"
}
summary() {
    sort -n | awk -v name="$1" '{ v[NR] = $1; over += $1 > 200 } END { printf "%-44s median %4d ms  p10 %4d  p90 %4d  slowest %4d ms (of %d; %d over the aim of 200 ms)\n",
        name, v[int((NR + 1) / 2)], v[int(NR / 10) + 1], v[int(NR * 9 / 10)], v[NR], NR, over }'
}
# The slowest of each round across the rounds: its median and its range, the figure the aim is put as
# (one round's slowest moves by 100 ms or more between rounds of the same build on a busy machine).
slowest_spread() {
    sort -n | awk -v name="$1" -v runs="$runs" '{ v[NR] = $1 } END { printf "%-44s the slowest of %d, over %d rounds: median %4d ms, range %d-%d ms\n",
        name, runs, NR, v[int((NR + 1) / 2)], v[1], v[NR] }'
}
# Pairs ($1: the client's times, $2 the other side's, one a line, in order) in which the client was faster.
lower_in() { paste "$1" "$2" | awk '{ n++; l += $1 < $2 } END { printf "%d of %d", l, n }'; }

measure() {
    local how=$1 name=$2 floor_name=$3 slowest=-1 i t0 ft0 c f seed round
    shift 3
    [[ " ${EXIT_STOPS:-ctrl+q ctrl+q-launch window-TERM TERM} " == *" $how "* ]] || return 0
    : >"$work/client-$how" ; : >"$work/floor-$how"
    : >"$work/client-$how-slowest" ; : >"$work/floor-$how-slowest"
    : >"$work/client-$how-first" ; : >"$work/floor-$how-first"
    for round in $(seq "$rounds"); do
    : >"$work/client-$how-round" ; : >"$work/floor-$how-round"
    for i in $(seq "$runs"); do
        local floor=(sleep 1000)
        [ "$how" = TERM ] || floor=("$floor_program")
        [ -z "$earlier" ] || floor=("$earlier/app/kuv" "${@:2}")
        seed=$((RANDOM * 32768 + RANDOM))  # here: a subshell's $RANDOM starts where this shell's stands
        stop_wait=$(pick_wait "$seed")
        [ "$how" != ctrl+q-launch ] || stop_wait=$(awk -v ms="${EXIT_LAUNCH_WITHIN:-0}" -v seed="$seed" 'BEGIN { srand(seed); printf "%.3f", rand() * ms / 1000 }')
        # Alternately first, so that neither side always meets the machine the other left.
        if [ $((i % 2)) -eq 1 ]; then until stop_once "$how" "${floor[@]}"; do :; done; f=$stop_ms; ft0=$stop_at; cp "$work/stop.log" "$work/floor-$how-$i.log"; trace_kept floor; fi
        until stop_once "$how" "$@"; do :; done
        t0=$stop_at c=$stop_ms
        cp "$work/stop.log" "$work/client-$how-$i.log"
        [ -z "${EXIT_LOGS:-}" ] || cp "$work/stop.log" "$EXIT_LOGS/client-$how-$round-$i.log"
        trace_kept client
        if [ $((i % 2)) -eq 0 ]; then until stop_once "$how" "${floor[@]}"; do :; done; f=$stop_ms; ft0=$stop_at; cp "$work/stop.log" "$work/floor-$how-$i.log"; trace_kept floor; fi
        echo "$c" | tee -a "$work/client-$how" >>"$work/client-$how-round"
        echo "$f" | tee -a "$work/floor-$how" >>"$work/floor-$how-round"
        printf "%s %2d: %4d ms (%s); %s %4d ms  load %s%s%s\n" "$name" "$i" "$c" "$(steps_of "$work/client-$how-$i.log" "$t0" "$c")" \
            "$floor_name" "$f" "$(cut -d' ' -f1 /proc/loadavg)" \
            "$([ "$settle_low" = "$settle_high" ] || [ "$how" = ctrl+q-launch ] || echo "  (stopped at $stop_wait s)")$([ "$how" != ctrl+q-launch ] || [ "${EXIT_LAUNCH_WITHIN:-0}" = 0 ] || echo "  (sent $stop_wait s after the window showed)")" \
            "$([ "$how" != ctrl+q-launch ] || first_frame_of "$work/client-$how-$i.log" "$t0")"
        # An earlier build logs the same steps: its wait for the first step (the key's way to the close, the
        # signal's to the main thread) is set beside the client's, apart from the system's end after them.
        if [ -n "$earlier" ]; then
            echo "    the earlier build's: $(steps_of "$work/floor-$how-$i.log" "$ft0" "$f")"
            first_step_of "$work/client-$how-$i.log" "$t0" >>"$work/client-$how-first"
            first_step_of "$work/floor-$how-$i.log" "$ft0" >>"$work/floor-$how-first"
        fi
        if [ -n "$tracing" ]; then
            echo "    the client's $(trace_split "$work/client.trace" $$)"
            echo "    the floor's  $(trace_split "$work/floor.trace" $$)"
        fi
        if [ "$c" -gt "$slowest" ]; then
            slowest=$c
            grep "kuv: exit: " "$work/client-$how-$i.log" >"$work/slowest-$how" || true
        fi
    done
    if [ "$rounds" -gt 1 ]; then
        echo "round $round of $rounds (load $(cut -d' ' -f1-3 /proc/loadavg)):"
        summary "  $name" <"$work/client-$how-round"
        summary "  $floor_name" <"$work/floor-$how-round"
        echo "  the client lower in $(lower_in "$work/client-$how-round" "$work/floor-$how-round")"
    fi
    sort -n "$work/client-$how-round" | tail -n 1 >>"$work/client-$how-slowest"
    sort -n "$work/floor-$how-round" | tail -n 1 >>"$work/floor-$how-slowest"
    done
    [ "$rounds" -eq 1 ] || echo "all $rounds rounds:"
    summary "$name" <"$work/client-$how"
    summary "$floor_name" <"$work/floor-$how"
    echo "  the client lower in $(lower_in "$work/client-$how" "$work/floor-$how")"
    if [ -n "$earlier" ]; then
        summary "$name, to its first step" <"$work/client-$how-first"
        summary "$floor_name, to its first step" <"$work/floor-$how-first"
        echo "  the client's first step sooner in $(lower_in "$work/client-$how-first" "$work/floor-$how-first")"
    fi
    if [ "$rounds" -gt 1 ]; then
        slowest_spread "$name" <"$work/client-$how-slowest"
        slowest_spread "$floor_name" <"$work/floor-$how-slowest"
    fi
    echo "  the slowest's steps:"
    sed 's/^.*kuv: exit: /    /' "$work/slowest-$how"
}

echo "load at the start: $(cat /proc/loadavg)${busy_pids:+ (with ${EXIT_BUSY} busy loops on cores $(taskset -pc $$ | sed 's/.*: //'))}"
if [ -n "$earlier" ]; then
    measure ctrl+q "Ctrl+Q in the window" "the earlier build (Ctrl+Q)" "$kuv" --home "$work/home"
    measure ctrl+q-launch "Ctrl+Q in the launch's first frame" "the earlier build (the same)" "$kuv" --home "$work/home"
    measure window-TERM "SIGTERM in the window" "the earlier build (SIGTERM)" "$kuv" --home "$work/home"
    measure TERM "SIGTERM, headless" "the earlier build (SIGTERM, headless)" "$kuv" --headless --home "$work/home"
else
    measure ctrl+q "Ctrl+Q in the window" "the floor (kuv-idle-baseline, Ctrl+Q)" "$kuv" --home "$work/home"
    measure ctrl+q-launch "Ctrl+Q in the launch's first frame" "the floor (kuv-idle-baseline, Ctrl+Q)" "$kuv" --home "$work/home"
    measure window-TERM "SIGTERM in the window" "the floor (kuv-idle-baseline, SIGTERM)" "$kuv" --home "$work/home"
    measure TERM "SIGTERM, headless" "the floor (sleep, SIGTERM)" "$kuv" --headless --home "$work/home"
fi
echo "load at the end: $(cat /proc/loadavg)"
