#!/bin/sh
# Builds the Debian package build/package/marlet_<version>_<arch>.deb and
# runs lintian on it.
#   scripts/package.sh           build the package
#   scripts/package.sh check     build it, then (as root) run it under a real
#                                systemd in a root of its own (scripts/package_check.sh)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh
dir=build/package
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -DCMAKE_INSTALL_PREFIX=/usr -DMARLET_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j "${PACKAGE_JOBS:-6}" >/dev/null
rm -f "$dir"/marlet_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/marlet_*.deb)
echo "built $deb"
# Errors fail the build; the warnings left are listed in the README.
lintian --fail-on error "$deb"
case "${1:-}" in
"") ;;
check) exec sh scripts/package_check.sh "$deb" ;;
*) echo "usage: $0 [check]" >&2; exit 2 ;;
esac
