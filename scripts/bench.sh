#!/bin/sh
# Builds the benchmarks (Release, in build/bench) and runs every figure.
#   sh scripts/bench.sh [marlet-bench options, e.g. --scale-seconds=10]
# An option marlet-bench does not know makes it print the ones it does.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh

dir=build/bench
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMARLET_BENCH=ON >/dev/null
# BENCH_JOBS limits the build on a shared machine.
cmake --build "$dir" --target marlet-bench marlet-bench-daemon -j "${BENCH_JOBS:-$(nproc)}" >/dev/null
exec "$dir/bench/marlet-bench" "$@"
