#!/bin/sh
# Builds and runs the whole test suite: a normal build, an
# AddressSanitizer + UndefinedBehaviorSanitizer build and a ThreadSanitizer
# build; then a short regression run of every fuzz target (clang).
#
# The suites mostly wait (on daemons, peers and timers) while a build keeps
# every core busy, so the next build is compiled while a suite runs its
# tests: in the background, at the lowest CPU priority so that the tests'
# processes always come first, with its output in DIR.log (shown when the
# build fails).  The first failure, a build or a suite, ends the run with a
# failure status and stops the build in the background.
#
# MARLET_TEST_JOBS sets ctest's parallel level (default: twice the cores).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh
sh scripts/format.sh check  # unformatted sources fail the run before any build

# More tests than cores: most of a test's time is waiting.
jobs=${MARLET_TEST_JOBS:-$(($(nproc) * 2))}

# Only the sanitizer builds read these.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Suppressions name dependencies only; the file says why.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp

background=
background_dir=

# start_build DIR COMMAND...: runs COMMAND (a build of DIR) in the
# background, in a process group of its own so that it can be stopped whole.
start_build() {
    background_dir=$1; shift
    mkdir -p "$(dirname "$background_dir")"
    echo "=== $background_dir: building in the background (log: $background_dir.log)"
    setsid -w nice -n 19 "$@" >"$background_dir.log" 2>&1 &
    background=$!
}

# finish_build: waits for the background build; its log when it failed.
finish_build() {
    pid=$background
    background=
    if ! wait "$pid"; then
        echo "=== $background_dir: build failed"
        cat "$background_dir.log"
        exit 1
    fi
    echo "=== $background_dir: built"
}

stop_build() {
    if [ -n "$background" ]; then
        kill -TERM "-$background" 2>/dev/null || true
        wait "$background" 2>/dev/null || true
    fi
}
trap stop_build EXIT
trap 'exit 130' INT TERM

run_tests() {
    echo "=== $1: tests"
    ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300
}

echo "=== build/normal"
sh scripts/build.sh build/normal
start_build build/asan sh scripts/build.sh build/asan -DMARLET_SANITIZE=address,undefined
run_tests build/normal
finish_build
start_build build/tsan sh scripts/build.sh build/tsan -DMARLET_SANITIZE=thread
run_tests build/asan
finish_build
start_build build/fuzz sh scripts/fuzz.sh build
run_tests build/tsan
finish_build

echo "=== build/fuzz"
sh scripts/fuzz.sh regression
