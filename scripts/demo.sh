#!/bin/sh
# Builds everything and runs the demonstration.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh
sh scripts/build.sh build/normal
exec build/normal/tools/demo/marlet-demo "$@"
