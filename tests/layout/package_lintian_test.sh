#!/bin/sh
# Builds the Debian package from the build folder with CPack into a scratch
# folder and runs lintian on it: any error fails.  Skipped (77) without
# lintian or dpkg-shlibdeps.
#   package_lintian_test.sh BUILD_DIR WORK_DIR
set -u
build=$1 work=$2
for tool in lintian dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
if ! cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1; then
    cat cpack.log
    exit 1
fi
deb=$(ls marlet_*.deb)
lintian --fail-on error "$deb" || exit 1
cd / && rm -rf "$work"
