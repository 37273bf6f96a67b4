#!/usr/bin/env bash
# Builds the test binaries of the threaded and byte-reading modules (KUV_SANITIZE_MODULES, "all" for
# every one) under AddressSanitizer + UndefinedBehaviorSanitizer and runs their tests under them;
# then builds the libFuzzer targets with clang (their own tree, only what they need) and runs each over
# its seed corpus for a fixed number of inputs. Extra arguments go to the sanitizer tree's configure step.
#
#   scripts/sanitize.sh                       # what CI runs
#   KUV_FUZZ_RUNS=1000000 scripts/sanitize.sh # a long fuzzing run
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KUV_SANITIZE_BUILD_DIR:-$top/build-asan}
fuzz_build=${KUV_FUZZ_BUILD_DIR:-$top/build-fuzz}
runs=${KUV_FUZZ_RUNS:-20000}
# Seconds one input may take: a target that slows down with the square of its input (a text layout)
# fails on it instead of stalling the run.
fuzz_timeout=${KUV_FUZZ_TIMEOUT:-10}
# Each text input is laid out and drawn by Pango under ASan (a few dozen a second): a CI run gives it
# fewer inputs than the byte readers, unless KUV_FUZZ_RUNS asks for a number for all of them.
runs_for() {
    if [ "$1" = fuzz_text ] && [ -z "${KUV_FUZZ_RUNS:-}" ]; then echo 1000; else echo "$runs"; fi
}
. "$top/scripts/stage.sh"
modules=$(sanitize_modules)
if [ "$modules" = all ]; then
    targets=()
    labels="."
else
    targets=(--target)
    for m in $modules; do targets+=("test_$m"); done
    labels="^($(echo "$modules" | tr ' ' '|'))\$"
fi
if phase_builds; then
    stage install "$top/scripts/install-deps.sh"
    stage "configure asan" cmake -S "$top" -B "$build" -G Ninja -DKUV_SANITIZE=address -DKUV_BUILD_BENCHMARKS=OFF "$@"
    stage "build asan" cmake --build "$build" "${targets[@]}"
    stage "configure fuzz" cmake -S "$top" -B "$fuzz_build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKUV_SANITIZE=address -DKUV_FUZZ=ON -DKUV_BUILD_TESTS=OFF -DKUV_BUILD_BENCHMARKS=OFF
    stage "build fuzz" cmake --build "$fuzz_build" --target fuzz_targets
fi
phase_tests || exit 0

# Undefined behaviour fails the run instead of scrolling past.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# One test per processor: under the sanitizers the tests compute rather than wait, and timing-bound
# tests of the reader grew flaky at two per processor without saving time.
stage "test asan" ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$(nproc)" -L "$labels"

# The corpus grows while fuzzing: work on a copy, so the repository's seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each target fuzzes on one processor: they run side by side, at most one per processor, so that an
# input's time-out still measures the target and not its neighbours.
fuzz_one() {
    local target=$1 name
    name=$(basename "$target")
    stage "$name" "$target" -runs="$(runs_for "$name")" -max_len=8192 -timeout="$fuzz_timeout" \
        -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1 || echo $? >"$work/$name.failed"
}
for target in "$fuzz_build"/tests/fuzz/fuzz_*; do
    name=$(basename "$target")
    mkdir -p "$work/$name"
    cp -r "$top/tests/fuzz/corpus/${name#fuzz_}/." "$work/$name/"
    echo "fuzzing $name for $(runs_for "$name") inputs"
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    fuzz_one "$target" &
done
wait
failed=0
for target in "$fuzz_build"/tests/fuzz/fuzz_*; do
    name=$(basename "$target")
    if [ -e "$work/$name.failed" ]; then
        tail -n 60 "$work/$name.log"
        echo "$name found a fault (see above)" >&2
        failed=1
    else
        grep -E '^Done' "$work/$name.log" || true
    fi
done
exit $failed
