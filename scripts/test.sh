#!/bin/sh
# Builds and runs the whole test suite: a normal build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh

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

run_suite build/normal
run_suite build/asan -DMARLET_SANITIZE=address,undefined
