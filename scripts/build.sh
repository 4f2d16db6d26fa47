#!/bin/sh
# Configures (once) and builds one flavour of the project.
#   scripts/build.sh DIR [cmake options...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" "$@"
fi
cmake --build "$dir" -j "$(nproc)"
