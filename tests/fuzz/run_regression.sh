#!/bin/sh
# Runs one libFuzzer target for a fixed number of executions, with a fixed
# seed, over its corpus in the source tree.  New inputs and any crash input
# go to a scratch folder; the corpus is only read.
#   run_regression.sh TARGET RUNS CORPUS WORKDIR
set -eu
target=$1
runs=$2
corpus=$3
work=$4
rm -rf "$work"
mkdir -p "$work/new"
exec "$target" -runs="$runs" -seed=1 -max_len=4096 -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=64 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/new" "$corpus"
