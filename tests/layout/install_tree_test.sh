#!/bin/sh
# Installs the build into temporary prefixes and checks the result:
# nothing lands outside the prefix; the files are where the plug-in and its
# users look; the installed daemon configuration selects the linuxptp
# engine; the installed reference host, with that configuration switched to
# the simulated engine, runs two instances to SLAVE through the installed plug-in,
# daemon and relocation library; and a C host builds with pkg-config
# against the installed headers and library, and runs.
#   install_tree_test.sh BUILD_DIR WORK_DIR TRIPLET CC CXX VERSION [SANITIZE]
set -u
build=$1 work=$2 triplet=$3 cc=$4 cxx=$5 version=$6 sanitize=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"

# With DESTDIR every destination, absolute ones too, lands under it.
DESTDIR="$work/destdir" cmake --install "$build" --prefix /opt/marlet >"$work/destdir.log" 2>&1 ||
    fail "install with DESTDIR failed: $(cat "$work/destdir.log")"
outside=$(cd "$work/destdir" && find . -mindepth 1 -maxdepth 2 | grep -v '^\./opt$' | grep -v '^\./opt/marlet$')
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "install failed: $(cat "$work/install.log")"
grep -q "marlet-run-reference-host runs the reference host" "$work/install.log" ||
    fail "the install does not say how to run the tree"

timereferences=lib/$triplet/ko-brellin/timereferences
for file in "$timereferences/libmarlet.so" "$timereferences/ptpd_wrapper" \
        bin/marlet-reference-host bin/marlet-run-reference-host etc/marlet/ptp.conf \
        lib/$triplet/libkorelocations.so.0 share/marlet/korelocations.txt share/marlet/marlet-rules.yml \
        lib/$triplet/pkgconfig/marlet.pc lib/tmpfiles.d/marlet.conf \
        include/marlet/kozeltr.h include/marlet/host_api.h include/marlet/trsubproc_client.h \
        include/marlet/koerr_status.h include/marlet/koerr_codes.h include/marlet/version.h \
        share/man/man8/ptpd_wrapper.8.gz share/man/man8/marlet-reference-host.8.gz \
        share/man/man5/ptpd_wrapper.conf.5.gz share/man/man1/marlet-status.1.gz \
        share/man/man1/marlet-plot.1.gz bin/marlet-status bin/marlet-plot \
        share/doc/marlet/README.md share/doc/marlet/docs/service.md share/doc/marlet/examples/marlet-chrony.conf \
        share/doc/marlet/examples/ptp-gPTP.conf share/marlet/ptp4l/gPTP.cfg; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
# The test hooks are for this project's tests, which build in the tree.
[ ! -e "$prefix/include/marlet/test_hooks.h" ] || fail "test_hooks.h is installed"
link=$(readlink "$prefix/$timereferences/ptp.conf")
[ "$link" = "$prefix/etc/marlet/ptp.conf" ] || fail "ptp.conf beside ptpd_wrapper links to '$link'"

sh "$here/public_headers_test.sh" "$prefix/include" "$cc" "$cxx" >"$work/headers.log" 2>&1 ||
    fail "installed headers: $(cat "$work/headers.log")"

for program in "$prefix/bin/marlet-reference-host" "$prefix/bin/marlet-status" \
        "$prefix/$timereferences/ptpd_wrapper"; do
    line=$("$program" --version)
    [ "$line" = "$(basename "$program") $version" ] || fail "$program --version says '$line'"
done

# The installed daemon configuration measures real time; the run below has
# no network, so it switches the prefix's copy to the simulated engine.
grep -qx "engine = linuxptp" "$prefix/etc/marlet/ptp.conf" ||
    fail "the installed ptp.conf does not select the linuxptp engine"
sed -i 's/^engine = linuxptp$/engine = simulated/' "$prefix/etc/marlet/ptp.conf"
"$prefix/bin/marlet-run-reference-host" --duration 4 >"$work/run.log" 2>&1 ||
    fail "the installed host failed: $(cat "$work/run.log")"
for label in "#1 eth0" "#2 eth1"; do
    grep -q "summary $label: reached SLAVE yes" "$work/run.log" ||
        fail "$label did not reach SLAVE: $(cat "$work/run.log")"
done

flags=$(PKG_CONFIG_PATH="$prefix/lib/$triplet/pkgconfig" pkg-config --cflags --libs marlet) ||
    fail "pkg-config does not know marlet"
sanitizer=${sanitize:+-fsanitize=$sanitize}
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $sanitizer -o "$work/plugin_host" "$here/plugin_host.c" \
    $flags >"$work/host.log" 2>&1 || fail "the C host does not build: $(cat "$work/host.log")"
output=$("$work/plugin_host" 2>&1) || fail "the C host failed: $output"
[ "$output" = "IEEE 1588-2008, interface 2, marlet $version" ] || fail "the C host says '$output'"

[ "$failures" -eq 0 ] && rm -rf "$work"
echo "$failures failures"
[ "$failures" -eq 0 ]
