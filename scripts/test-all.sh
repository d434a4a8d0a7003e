#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build, then the
# platform, shared and agent tests again under AddressSanitizer + UndefinedBehaviorSanitizer
# (with the replay of every fuzz target's corpus and regression inputs, label "fuzz", and the
# runs against the hostile sandbox web), and the threaded tests under ThreadSanitizer. The
# desktop program's tests (label "desktop") start their own Xvfb and drive the real program
# with xdotool, in the normal build only; their screenshots land in build/screenshots/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup-deps.sh

jobs="${QUAVERLY_BUILD_JOBS:-$(nproc)}"

build() {  # build DIR [cmake options...]
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

stage() { echo "== $* ($(date +%T), ${SECONDS}s in)"; }

stage build
build build
stage tests
(cd build && ctest --output-on-failure -j "$jobs")

stage tests under AddressSanitizer and UndefinedBehaviorSanitizer
build build/asan -DQUAVERLY_SANITIZE=address,undefined
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L 'platform|common|agent|plugins|outside|central|testworld|ui|fuzz')

stage threaded tests under ThreadSanitizer
build build/tsan -DQUAVERLY_SANITIZE=thread -DQUAVERLY_TEST_LABEL=threads
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest --output-on-failure -j "$jobs" -L threads)
stage done
