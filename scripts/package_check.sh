#!/bin/sh
# Checks a built package on this machine, as root (never part of the test
# suite, which does not write the system): installs it with dpkg, runs the
# installed reference host for 5 s with two simulated instances (the
# installed daemon configuration selects linuxptp) and no relocation library, builds and runs a C host with pkg-config against the
# installed headers and library, purges the package and compares listings
# of every directory it touches before and after.
#   scripts/package_check.sh PACKAGE.deb   (scripts/package.sh check runs it)
set -eu
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "the package check installs the package: run it as root" >&2
    exit 1
fi
if dpkg-query -W -f='${Status}' marlet 2>/dev/null | grep -q "ok installed"; then
    echo "marlet is installed already; the check needs a machine without it" >&2
    exit 1
fi
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
work=$(mktemp -d "$root/build/package/check.XXXXXX")
touched="/etc /usr/bin /usr/include /usr/lib/$triplet /usr/lib/tmpfiles.d /usr/lib/systemd/system /usr/share/doc
/usr/share/man/man5 /usr/share/man/man8"
# The run directories only at their top, where the daemon's run directory
# and default status files would be: below it other programs come and go.
listing() {
    # shellcheck disable=SC2086
    { find $touched -xdev; find /run /var/run -xdev -maxdepth 1; } 2>/dev/null | sort
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

listing >"$work/before.txt"
dpkg -i "$deb"

timereferences=/usr/lib/$triplet/ko-brellin/timereferences
[ "$(readlink "$timereferences/ptp.conf")" = /etc/marlet/ptp.conf ] ||
    fail "ptp.conf beside ptpd_wrapper does not link to /etc/marlet/ptp.conf"
dpkg-query --showformat='${Conffiles}\n' --show marlet | grep -q /etc/marlet/ptp.conf ||
    fail "/etc/marlet/ptp.conf is not a conffile"
[ ! -e "/usr/lib/$triplet/libkorelocations.so.0" ] || fail "a relocation library is installed"

grep -qx "engine = linuxptp" /etc/marlet/ptp.conf ||
    fail "/etc/marlet/ptp.conf does not select the linuxptp engine"

# The installed configuration measures real time; this machine has no PTP
# network, so the instances name a simulated configuration of the check's own.
echo "=== the installed reference host, 5 s, two simulated instances"
mkdir "$work/status"
mkdir -m 0755 "$work/run"
printf 'engine = simulated\nrunDirectory = %s\n' "$work/run" >"$work/simulated.conf"
instance() {
    printf '{"interface": "%s", "priority1": %s, "logSyncInterval": -1, "logAnnounceInterval": 0, "configFile": "%s"}' \
        "$1" "$2" "$work/simulated.conf"
}
(cd "$work" && env -u LD_LIBRARY_PATH -u KORELOCATIONS_FILE marlet-reference-host \
    --duration 5 --status-dir "$work/status" "$(instance eth0 128)" "$(instance eth1 100)") \
    >"$work/run.log" 2>&1 || fail "the host failed"
grep '^summary' "$work/run.log" || true
for label in "#1 eth0" "#2 eth1"; do
    grep -q "summary $label: reached SLAVE yes" "$work/run.log" ||
        { fail "$label did not reach SLAVE"; cat "$work/run.log"; }
done

echo "=== a C host built with pkg-config"
cat >"$work/host.c" <<'HOST'
#include <stdio.h>
#include <string.h>
#include <marlet/kozeltr.h>
#include <marlet/version.h>
int main(void) {
    char name[15];
    int version = kozeltr_getAPIVersion();
    printf("%s, interface %d, marlet %s\n", kozeltr_getName(name), version, MARLET_VERSION);
    return strcmp(name, "IEEE 1588-2008") == 0 && version == 2 ? 0 : 1;
}
HOST
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -o "$work/host" "$work/host.c" $(pkg-config --cflags --libs marlet) &&
    "$work/host" || fail "the C host did not build or run"

echo "=== purge"
dpkg --purge marlet
listing >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt"; then
    fail "the listings differ (< before, > after)"
fi

if [ "$failures" -eq 0 ]; then
    rm -rf "$work"
    echo "package check passed"
else
    echo "$failures failures; files in $work"
    exit 1
fi
