#!/usr/bin/env bash
# Builds the client and the sample service, starts the service on a free local port, points the client
# at it and starts the client. With a display ($DISPLAY or $WAYLAND_DISPLAY) the client opens its window
# and runs until it is closed; without one it runs headless: it launches, writes a PNG of the screen
# once the launch has settled, says where it is, and ends.
#
#   scripts/run.sh                 # build, then the window (or one headless launch with a snapshot)
#   scripts/run.sh --exit-after 30 # any kuv options replace the default ones (see kuv --help)
#
# The sandbox is $KUV_HOME, else build-run/kuv-home: the first run shows the welcome screen over the tab
# shell, later runs the launch advertisement over it. Remove the folder to see the first launch again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The client a person runs is built optimised, in a tree of its own: the tests' tree stays unoptimised.
build=${KUV_BUILD_DIR:-$top/build-run}
home=${KUV_HOME:-$build/kuv-home}

"$top/scripts/install-deps.sh"
# Configured once: a tree that is already set up keeps its own build type (the tests run this script
# on their unoptimised tree, which must not turn into an optimised one under them); the build below
# configures again by itself when a CMakeLists.txt changed.
# It is compiled with clang where the machine has it (about twice as fast as GCC here, and what CI
# uses); a tree configured earlier keeps its compiler. CMAKE_BUILD_PARALLEL_LEVEL limits the jobs.
if [ ! -f "$build/CMakeCache.txt" ]; then
    compilers=()
    if command -v clang >/dev/null && command -v clang++ >/dev/null; then
        compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    fi
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${compilers[@]}" >/dev/null
fi
targets=(kuv)
[ -f "$top/tools/sample-service/CMakeLists.txt" ] && targets+=(kuv-sample-service)
cmake --build "$build" --target "${targets[@]}"

service_pid=""
service_out=""
client_pid=""
stop_service() {
    # The client too: run.sh ended by a signal must not leave it running.
    if [ -n "$client_pid" ]; then
        kill "$client_pid" 2>/dev/null || true
        wait "$client_pid" 2>/dev/null || true
    fi
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    [ -n "$service_out" ] && rm -f "$service_out"
}
trap stop_service EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

service="$build/tools/sample-service/kuv-sample-service"
# The service keeps one port for this sandbox across runs (in a file beside it): what the client cached
# in an earlier run (chapter replies with picture addresses) still points at the service. A new port
# is chosen only when the kept one is taken.
port_file="${home%/}.port"
start_service() {
    service_out=$(mktemp)
    "$service" --port "$1" --data "$build/sample-service-data" >"$service_out" 2>"$build/sample-service.log" &
    service_pid=$!
    # Its first line on standard output is its base address; it ends at once when the port is taken.
    base=""
    for _ in $(seq 100); do
        base=$(head -n 1 "$service_out" 2>/dev/null || true)
        [ -n "$base" ] && return 0
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
    rm -f "$service_out"
    service_out=""
    return 1
}
# Whether something already listens on a local port (the service's own socket may share a port, so
# its start alone does not tell).
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [ -x "$service" ]; then
    kept=$(cat "$port_file" 2>/dev/null || true)
    base=""
    if [[ "$kept" =~ ^[0-9]+$ ]] && [ "$kept" -gt 0 ] && [ "$kept" -lt 65536 ] && ! port_taken "$kept" &&
        start_service "$kept"; then
        :
    # A new port below the system's range for outgoing connections, so that none of those (nor a
    # check connecting to itself) takes the kept port between runs; any free port when none is had.
    elif pick=$((20000 + RANDOM % 12000)) && ! port_taken "$pick" && start_service "$pick" ||
        start_service 0; then
        port=${base%/}
        port=${port##*:}
        mkdir -p "$(dirname "$port_file")"
        echo "$port" >"$port_file"
    fi
    if [ -z "$base" ]; then
        echo "run.sh: the sample service did not start (see $build/sample-service.log)" >&2
        exit 1
    fi
    base=${base%/}
    hostport=${base#http://}
    export KUV_API_BASE="$base/" KUV_PAY_BASE="$base/" KUV_WEB_BASE="$base"
    # The sample service also plays the pay channels' servers that settle a payment, and the
    # recommendation SDK's server (the comics at the end of a comic and under search results).
    export KUV_PAY_PROCESSOR="$base/" KUV_RECOMMEND_SERVICE="$base/"
    export KUV_IMAGE_HOST="$hostport" KUV_TRACKING_HOST="$hostport" KUV_REACHABILITY_HOST="${hostport%%:*}"
    echo "run.sh: sample service at $base (log: $build/sample-service.log)"
else
    echo "run.sh: no sample service built; the client's requests will fail quietly" >&2
fi

# Without a session bus (a bare X server) GTK's accessibility bridge, the only part that asks for one,
# would warn at every start that none can be had: it is off there.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && ! command -v dbus-launch >/dev/null; then
    export GTK_A11Y="${GTK_A11Y:-none}"
fi

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    set -- --snapshot "$build/kuv-snapshot.png" --exit-after 3
fi
status=0
# In the background, so that a signal to run.sh is handled at once (its trap ends the client).
"$build/app/kuv" --home "$home" "$@" &
client_pid=$!
wait "$client_pid" || status=$?
client_pid=""
exit "$status"
