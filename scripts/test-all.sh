#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, then the
# platform, shared and agent tests again under AddressSanitizer + UndefinedBehaviorSanitizer
# (with the replay of every fuzz target's corpus and regression inputs, label "fuzz", and the
# runs against the hostile sandbox web), and the threaded tests under ThreadSanitizer. The
# desktop program's tests (label "desktop") start their own Xvfb and drive the real program
# with xdotool, in the normal build only; their screenshots land in build/screenshots/.
# QUAVERLY_BUILD_DIR names another build folder than build/ (the sanitizer builds go in its
# asan/ and tsan/). Stopped, it stops the build or the tests it was running.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$root"

bash scripts/setup-deps.sh

jobs="${QUAVERLY_BUILD_JOBS:-$(nproc)}"

build_in() {  # build_in DIR [cmake options...]
  local dir="$1"; shift
  run cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  run cmake --build "$dir" -j "$jobs"
}

step() { echo "== $* ($(date +%T), ${SECONDS}s in)"; }

step build
build_in "$build"
step tests
run ctest --test-dir "$build" --output-on-failure -j "$jobs"

step tests under AddressSanitizer and UndefinedBehaviorSanitizer
build_in "$build/asan" -DQUAVERLY_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run ctest --test-dir "$build/asan" \
  --output-on-failure -j "$jobs" -L 'platform|common|agent|plugins|outside|central|testworld|ui|fuzz'

step threaded tests under ThreadSanitizer
build_in "$build/tsan" -DQUAVERLY_SANITIZE=thread -DQUAVERLY_TEST_LABEL=threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  run ctest --test-dir "$build/tsan" --output-on-failure -j "$jobs" -L threads
step done
