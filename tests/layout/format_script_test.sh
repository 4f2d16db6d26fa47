#!/bin/sh
# scripts/format.sh on a scratch project, as a git checkout and as a plain
# folder: check fails on an unformatted source and names it, apply formats
# it and check then passes; generated gen-cpp/ code and build folders are
# never touched; a clang-format of another version is refused, naming the
# package to install.
#   format_script_test.sh SOURCE_DIR WORK_DIR
set -u
source_dir=$1 work=$2
failed=0

fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}

unformatted='int  f( ) {return 1;}\n'

# A project with one unformatted source of its own and the same text where
# the script must not look.
make_project() {
    rm -rf "$1"
    mkdir -p "$1/scripts" "$1/plugin" "$1/rpc/gen-cpp" "$1/tests/build/normal"
    cp "$source_dir/scripts/format.sh" "$1/scripts/"
    cp "$source_dir/.clang-format" "$1/"
    for file in plugin/own.cpp rpc/gen-cpp/generated.cpp tests/build/normal/built.cpp; do
        printf "$unformatted" > "$1/$file"
    done
}

expect_untouched() {
    for file in rpc/gen-cpp/generated.cpp tests/build/normal/built.cpp; do
        [ "$(cat "$1/$file")" = "$(printf "$unformatted")" ] || fail "$2: apply changed $file"
    done
}

run_cycle() {
    project=$1 kind=$2
    if sh "$project/scripts/format.sh" check > "$project.out" 2>&1; then
        fail "$kind: check passed on an unformatted source"
    fi
    grep -q 'plugin/own.cpp' "$project.out" || fail "$kind: check did not name plugin/own.cpp"
    if grep -q 'generated.cpp\|built.cpp' "$project.out"; then
        fail "$kind: check looked at generated or built code"
    fi
    sh "$project/scripts/format.sh" apply || fail "$kind: apply failed"
    [ "$(cat "$project/plugin/own.cpp")" = "int f() { return 1; }" ] ||
        fail "$kind: apply left: $(cat "$project/plugin/own.cpp")"
    sh "$project/scripts/format.sh" check || fail "$kind: check failed after apply"
    expect_untouched "$project" "$kind"
}

# A plain folder (here inside the build tree, itself inside a checkout).
make_project "$work/plain"
run_cycle "$work/plain" "plain folder"

# A git checkout: the tracked sources; generated and built files are
# tracked here on purpose, to show the folders themselves are left out.
make_project "$work/checkout"
git -C "$work/checkout" init -q
git -C "$work/checkout" add -A
run_cycle "$work/checkout" "git checkout"

# Another version's layout differs: refused before any file is read.
make_project "$work/version"
printf '#!/bin/sh\necho "Debian clang-format version 15.0.6"\n' > "$work/fake-clang-format"
chmod +x "$work/fake-clang-format"
if CLANG_FORMAT="$work/fake-clang-format" sh "$work/version/scripts/format.sh" check \
        > "$work/version.out" 2>&1; then
    fail "version 15 was accepted"
fi
grep -q 'clang-format-14' "$work/version.out" || fail "the refusal does not name clang-format-14"

if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "format.sh: check, apply and the version pin hold"
