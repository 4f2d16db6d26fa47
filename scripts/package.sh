#!/bin/sh
# Builds the Debian packages marlet and libmarlet-dev with
# `dpkg-buildpackage -us -uc -b` from a clean copy of the source tree (the
# files git knows, or the whole tree but build/ outside a git checkout) in
# build/package/src, moves them to build/package/ and runs lintian on them.
#   scripts/package.sh           build the packages
#   scripts/package.sh check     build them, then (as root) run them under a real
#                                systemd in a root of its own (scripts/package_check.sh)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/install-deps.sh
dir=$root/build/package
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
upstream=${version%-*}
src=$dir/src/marlet-$upstream
rm -rf "$dir/src"
mkdir -p "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files and new ones git does not ignore, as they are now
    # (a tracked file deleted in the tree is left out).
    # shellcheck disable=SC2016
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
        tar -C "$root" --null -T - -cf - | tar -C "$src" -xf -
else
    tar -C "$root" --exclude=./build -cf - . | tar -C "$src" -xf -
fi
(cd "$src" && DEB_BUILD_OPTIONS="parallel=${PACKAGE_JOBS:-6} ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b) >"$dir/build.log" 2>&1 || {
    tail -40 "$dir/build.log"
    echo "dpkg-buildpackage failed: $dir/build.log" >&2
    exit 1
}
rm -f "$dir"/*.deb "$dir"/*.changes "$dir"/*.buildinfo
mv "$dir"/src/*.deb "$dir"/src/*.changes "$dir"/src/*.buildinfo "$dir/"
rm -rf "$dir/src"
changes=$(ls "$dir"/marlet_"$version"_*.changes)
echo "built:"
ls "$dir"/*_"$version"_*.deb
# Any error or warning fails; what is left is overridden in
# debian/*.lintian-overrides, each with its reason.
lintian --fail-on error,warning "$changes"
case "${1:-}" in
"") ;;
check) exec sh scripts/package_check.sh "$dir"/marlet_"$version"_*.deb "$dir"/libmarlet-dev_"$version"_*.deb ;;
*) echo "usage: $0 [check]" >&2; exit 2 ;;
esac
