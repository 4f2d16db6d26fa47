#!/bin/sh
# Builds everything and runs the demonstration: the reference host with two
# PTP instances on the staging tree for about 10 seconds.  Arguments go to
# the host (for example --duration 30, or JSON configurations).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh
sh scripts/build.sh build/normal
exec build/normal/stage/run-reference-host.sh "$@"
