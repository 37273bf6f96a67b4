#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# Extra arguments go to cmake's configure step (e.g. -DKUV_SANITIZE=address).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KUV_BUILD_DIR:-$top/build}
. "$top/scripts/stage.sh"
if phase_builds; then
    stage install "$top/scripts/install-deps.sh"
    stage "configure plain" cmake -S "$top" -B "$build" -G Ninja "$@"
    stage "build plain" cmake --build "$build"
fi
phase_tests || exit 0
cd "$build"
stage "test plain" ctest --output-on-failure --timeout 300 -j"$(test_jobs)"
