#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer +
# UndefinedBehaviorSanitizer, coverage-instrumented modules) and runs them.
#
#   scripts/fuzz.sh build             the targets only (scripts/test.sh builds
#                                     them while other tests run)
#   scripts/fuzz.sh regression        each target for a fixed number of runs
#                                     over its corpus (what scripts/test.sh does)
#   scripts/fuzz.sh long [SECONDS] [TARGET...]
#                                     each target (default: all) for SECONDS
#                                     (default 600) on all cores; new inputs
#                                     go to build/fuzz/long/<target>/corpus,
#                                     crash inputs to build/fuzz/long/<target>/
#
# MARLET_FUZZ_DIR sets the build folder (default build/fuzz) and
# MARLET_FUZZ_JOBS the number of parallel fuzzing jobs (default: all cores).
#
# A crash input found by a long run is minimised with
#   build/fuzz/tests/fuzz/<target> -minimize_crash=1 -runs=100000 CRASH
# and the result is added to tests/fuzz/corpus/<target>/ as a regression case.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mode=${1:-regression}
[ $# -gt 0 ] && shift
dir=${MARLET_FUZZ_DIR:-build/fuzz}
jobs=${MARLET_FUZZ_JOBS:-$(nproc)}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

if [ ! -f "$dir/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DMARLET_FUZZ=ON \
        -DMARLET_SANITIZE=address,undefined
fi
cmake --build "$dir" --target marlet_fuzz -j "$jobs"

targets() {
    for source in tests/fuzz/corpus/*/; do
        name=$(basename "$source")
        [ -x "$dir/tests/fuzz/$name" ] && echo "$name"
    done
}

case "$mode" in
build)
    ;;
regression)
    ctest --test-dir "$dir" -L fuzz --output-on-failure -j "$jobs"
    ;;
long)
    seconds=${1:-600}
    [ $# -gt 0 ] && shift
    list=${*:-$(targets)}
    for name in $list; do
        work=$dir/long/$name
        mkdir -p "$work/corpus"
        echo "=== $name for $seconds s"
        "$dir/tests/fuzz/$name" -max_total_time="$seconds" -max_len=4096 -timeout=30 \
            -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 -fork="$jobs" -ignore_crashes=1 \
            -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$name" \
            >"$work/log.txt" 2>&1 || true
        # The last progress line: executions, coverage, crash counts.
        grep -E '^#[0-9]+: ' "$work/log.txt" | tail -1 || true
        ls "$work" | grep -E '^(crash|leak|timeout|oom)-' || echo "no crash inputs"
    done
    ;;
*)
    echo "usage: $0 build | regression | long [SECONDS] [TARGET...]" >&2
    exit 2
    ;;
esac
