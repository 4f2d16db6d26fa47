#!/bin/sh
# Checks or applies the layout of .clang-format to the project's own C and
# C++ sources: plugin/, rpc/, support/, include/, tools/, tests/ and bench/.
# Generated Thrift code (gen-cpp/) and build folders are never touched.
#   scripts/format.sh check   fails, naming the files, when one is unformatted
#   scripts/format.sh apply   formats them in place
# clang-format must be version 14 (Debian 12's clang-format-14): other
# versions lay the same options out differently.  CLANG_FORMAT names another
# binary of that version.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$root"

folders="plugin rpc support include tools tests bench"

usage() {
    echo "usage: $0 check|apply" >&2
    exit 2
}

find_clang_format() {
    if [ -n "${CLANG_FORMAT:-}" ]; then
        echo "$CLANG_FORMAT"
    elif command -v clang-format-14 >/dev/null 2>&1; then
        echo clang-format-14
    else
        echo clang-format
    fi
}

require_version_14() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "$0: $1 not found: install the Debian package clang-format-14" >&2
        exit 1
    fi
    version=$("$1" --version | head -n 1)
    case "$version" in
    *"clang-format version 14."*) ;;
    *)
        echo "$0: $1 reports \"$version\"; version 14 is needed (Debian package clang-format-14)" >&2
        exit 1
        ;;
    esac
}

# The tracked sources when the project is a git checkout of its own;
# elsewhere (an unpacked tarball, a copy inside another checkout) the same
# folders searched, build and generated folders left out.
list_sources() {
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
        for folder in $folders; do
            git ls-files -- "$folder/*.c" "$folder/*.cpp" "$folder/*.h"
        done | grep -Ev '(^|/)(build[^/]*|gen-cpp)/' || true
    else
        for folder in $folders; do
            [ -d "$folder" ] || continue
            find "$folder" -type d \( -name 'build*' -o -name gen-cpp \) -prune -o \
                -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print
        done | sort
    fi
}

[ $# -eq 1 ] || usage
case "$1" in
check) options="--dry-run -Werror --ferror-limit=1" ;;
apply) options="-i" ;;
*) usage ;;
esac

tool=$(find_clang_format)
require_version_14 "$tool"
# Batches of 50 keep the command lines short; any file that differs fails
# the check, and clang-format names it with the first place that differs.
# shellcheck disable=SC2086
if ! list_sources | xargs -r -n 50 "$tool" --style=file $options; then
    [ "$1" = check ] && echo "$0: unformatted sources; run: sh scripts/format.sh apply" >&2
    exit 1
fi
