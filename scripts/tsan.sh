#!/usr/bin/env bash
# Builds the test binaries of the threaded modules (KUV_TSAN_MODULES) under ThreadSanitizer and runs each
# binary's cases dealt among KUV_TSAN_SHARDS processes (four), each shuffled. The only suppressed reports
# are those of fontconfig's own threads, which Pango starts and which run uninstrumented code
# (scripts/tsan.supp). Extra arguments go to the configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KUV_TSAN_BUILD_DIR:-$top/build-tsan}
. "$top/scripts/stage.sh"
modules=$(tsan_modules)
targets=()
for m in $modules; do targets+=("test_$m"); done
if phase_builds; then
    stage install "$top/scripts/install-deps.sh"
    stage "configure tsan" cmake -S "$top" -B "$build" -G Ninja -DKUV_SANITIZE=thread -DKUV_BUILD_BENCHMARKS=OFF \
        -DKUV_WHOLE_TESTS=all -DKUV_TEST_SHARDS="$(tsan_shards)" "$@"
    stage "build tsan" cmake --build "$build" --target "${targets[@]}"
fi
phase_tests || exit 0
# A report fails its test process (exit code 66) with the stacks printed.
export TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
labels="^($(echo "$modules" | tr ' ' '|'))\$"
# Every process keeps a processor.
stage "test tsan" ctest --test-dir "$build" --output-on-failure --timeout 1800 -j"$(nproc)" -L "$labels"
