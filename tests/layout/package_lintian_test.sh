#!/bin/sh
# Builds the Debian packages with `dpkg-buildpackage -us -uc -b` from a copy
# of the source tree in a scratch folder (a release build of its own) and
# runs lintian on them: any error, or a warning not overridden in
# debian/*.lintian-overrides, fails; so does a package without its files
# (the test-hook header must stay out of both).  Skipped (77) without
# dpkg-buildpackage, debhelper or lintian.
#   package_lintian_test.sh SOURCE_DIR WORK_DIR
# Real time kept: a release build of its own and a lintian run are what it checks.
set -u
source=$1 work=$2
for tool in lintian dpkg-buildpackage dh; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done
rm -rf "$work"
mkdir -p "$work/src"
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf - || exit 1
cd "$work/src" || exit 1
if ! DEB_BUILD_OPTIONS="parallel=6" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1; then
    tail -40 "$work/build.log"
    exit 1
fi
cd "$work" || exit 1
failures=0
for package in marlet libmarlet-dev; do
    set -- "${package}"_*.deb
    [ -f "$1" ] || { echo "FAIL: no $package package"; failures=$((failures + 1)); }
done
contents=$(dpkg-deb -c marlet_*.deb; dpkg-deb -c libmarlet-dev_*.deb)
for file in ./usr/bin/marlet-plot ./usr/share/man/man1/marlet-status.1.gz ./usr/share/doc/marlet/README.md \
        ./usr/include/marlet/kozeltr.h ./lib/systemd/system/marlet-reference-host.service; do
    echo "$contents" | grep -q " $file\$" || { echo "FAIL: $file is not packaged"; failures=$((failures + 1)); }
done
if echo "$contents" | grep -q test_hooks.h; then
    echo "FAIL: test_hooks.h is packaged"
    failures=$((failures + 1))
fi
lintian --fail-on error,warning ./*.changes || failures=$((failures + 1))
[ "$failures" -eq 0 ] && cd / && rm -rf "$work"
echo "$failures failures"
[ "$failures" -eq 0 ]
