#!/bin/sh
# Compiles each header of an include folder's marlet/ on its own, as C11 and
# as C++17, warnings as errors: a header that needs another one included
# first, or that is not C, fails here.  (The typedef after the include keeps
# a header of macros only from leaving an empty unit.)
#   public_headers_test.sh INCLUDE_DIR C_COMPILER CXX_COMPILER
set -u
include=$1 cc=$2 cxx=$3
count=0 failed=0
for header in "$include"/marlet/*.h; do
    [ -f "$header" ] || continue
    name=marlet/$(basename "$header")
    for language in c c++; do
        if [ "$language" = c ]; then
            compiler=$cc standard=-std=c11
        else
            compiler=$cxx standard=-std=c++17
        fi
        if ! printf '#include <%s>\ntypedef int header_probe;\n' "$name" | "$compiler" -x "$language" "$standard" \
                -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I "$include" -; then
            echo "FAIL: $name as $language ($standard)"
            failed=$((failed + 1))
        fi
        count=$((count + 1))
    done
done
if [ "$count" -eq 0 ]; then
    echo "FAIL: no header in $include/marlet"
    exit 1
fi
echo "$count compilations, $failed failed"
[ "$failed" -eq 0 ]
