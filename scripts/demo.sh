#!/bin/sh
# Builds the library, ptpd_wrapper, the reference host and the staging tree
# (no tests) in build/demo and runs the demonstration: the reference host
# with two PTP instances on the staging tree for about 10 seconds.
# Arguments go to the host (for example --duration 30, or JSON
# configurations).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh demo
sh scripts/build.sh build/demo -DMARLET_BUILD_TESTS=OFF
exec build/demo/stage/run-reference-host.sh "$@"
