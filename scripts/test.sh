#!/bin/sh
# Builds and runs the whole test suite: a normal build, an
# AddressSanitizer + UndefinedBehaviorSanitizer build and a ThreadSanitizer
# build; then a short regression run of every fuzz target (clang).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh
sh scripts/format.sh check  # unformatted sources fail the run before any build

jobs=$(nproc)
run_suite() {
    dir=$1; shift
    echo "=== $dir"
    sh scripts/build.sh "$dir" "$@"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

# Only the sanitizer builds read these.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Suppressions name dependencies only; the file says why.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp

run_suite build/normal
run_suite build/asan -DMARLET_SANITIZE=address,undefined
run_suite build/tsan -DMARLET_SANITIZE=thread

echo "=== build/fuzz"
sh scripts/fuzz.sh regression
