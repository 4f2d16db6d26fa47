#!/bin/sh
# Checks the built packages under a real systemd, as root, without touching
# this machine's own system: boots systemd as PID 1 in a minimal Debian
# root of the check's own (its cgroups below a cgroup of the check's, its
# network in a namespace of its own), installs the packages there with apt
# together with Debian's chrony and linuxptp, runs the shipped unit with
# one linuxptp instance against a ptp4l master in another namespace, and
# checks the service end to end: ready and status, chronyd selecting the
# PTP source, the processes' user and capabilities, a daemon killed and
# restarted, a clean stop, a purge that leaves nothing.  Everything it
# started is ended by PID, and no process, mount, cgroup or namespace is
# left.
#
# The clock: chronyd runs in the root with the machine's kernel, so it
# would steer the machine's clock.  Nothing in the root may: the whole
# root, and every command the check runs there, has CAP_SYS_TIME out of its
# bounding set, and chronyd runs with -x besides.
#
# The root comes from debootstrap, cached in build/package/root-cache.tar
# with chrony's and linuxptp's packages downloaded, so that a later run
# needs no registry.  Without a registry and without the cache the check
# says so and exits 77 (a skip).
#   scripts/package_check.sh MARLET.deb LIBMARLET-DEV.deb   (scripts/package.sh check runs it)
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 MARLET.deb LIBMARLET-DEV.deb" >&2
    exit 2
fi
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dev_deb=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "the package check boots a system root: run it as root" >&2
    exit 1
fi
started=$(date +%s)
cache=$top/build/package/root-cache.tar
suite=bookworm
# CAP_NET_BIND_SERVICE (10), CAP_NET_ADMIN (12), CAP_NET_RAW (13): the unit's set.
unit_caps=0000000000003400
sys_time_bit=25
unit=marlet-reference-host.service
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
say() { echo "=== $(($(date +%s) - started)) s: $*"; }
# Tries the command after $1 every 0.2 s until it succeeds, for up to $1
# seconds of wall time.
poll() {
    deadline=$(($(date +%s) + $1))
    shift
    while ! "$@" >/dev/null 2>&1; do
        [ "$(date +%s)" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# --- The cached root --------------------------------------------------------
# Each step checked by itself: set -e does not hold in a function called as
# a condition.
make_cache() {
    fresh=$top/build/package/root-cache.new
    name=$(basename "$deb") dev_name=$(basename "$dev_deb")
    rm -rf "$fresh"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus "$suite" "$fresh" || return 1
    cp /etc/resolv.conf "$fresh/etc/resolv.conf" || return 1
    chroot "$fresh" apt-get update || return 1
    cp "$deb" "$dev_deb" "$fresh/root/" || return 1
    chroot "$fresh" apt-get install -y --download-only "/root/$name" "/root/$dev_name" chrony linuxptp ||
        return 1
    rm -f "$fresh/root/$name" "$fresh/root/$dev_name"
    : >"$fresh/etc/resolv.conf"
    tar -C "$fresh" -cf "$cache.tmp" . || return 1
    mv "$cache.tmp" "$cache" || return 1
    rm -rf "$fresh"
}

if [ ! -f "$cache" ]; then
    if ! command -v debootstrap >/dev/null; then
        echo "no cached root ($cache) and no debootstrap: package check skipped"
        exit 77
    fi
    say "building the cached root (debootstrap $suite)"
    if ! make_cache; then
        echo "no cached root ($cache) and the Debian registry could not be reached: package check skipped"
        rm -rf "$top/build/package/root-cache.new" "$cache.tmp"
        exit 77
    fi
fi

work=$(mktemp -d "$top/build/package/check.XXXXXX")
root=$work/root
mkdir "$root"
tar -C "$root" -xf "$cache"
id=$$
cgroup=marlet-check-$id
netns=marlet-check-$id
master_if=mck${id}m
service_if=mck${id}s
boot_pid=""
master_pid=""
pid_ns=""

# --- Tear-down ---------------------------------------------------------------
# Killed processes leave their cgroups a moment later: up to 10 s.
cgroups_removed() {
    gone=0
    for h in /sys/fs/cgroup/*/; do
        [ -d "$h$cgroup" ] || continue
        find "$h$cgroup" -depth -type d -exec rmdir {} \; 2>/dev/null
        [ -d "$h$cgroup" ] && gone=1
    done
    return "$gone"
}
namespace_empty() {
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/ns/pid" 2>/dev/null)" = "$pid_ns" ] && return 1
    done
    return 0
}
tear_down() {
    status=$?
    if [ -n "$boot_pid" ]; then
        # A PID 1 ignores SIGTERM; its end takes every process of its namespace along.
        pid1=$(cat "/proc/$boot_pid/task/$boot_pid/children" 2>/dev/null || true)
        for p in $pid1 $boot_pid; do kill -KILL "$p" 2>/dev/null || true; done
        wait "$boot_pid" 2>/dev/null || true
    fi
    if [ -n "$master_pid" ]; then
        kill -TERM "$master_pid" 2>/dev/null || true
        wait "$master_pid" 2>/dev/null || true
    fi
    ip netns del "$netns" 2>/dev/null || true
    ip link del "$master_if" 2>/dev/null || true
    poll 10 cgroups_removed || true
    left=""
    grep -q " $work/" /proc/self/mountinfo && left="$left mounts"
    # Processes of the root's PID namespace (they take a moment to go after
    # their PID 1), and the master.
    if [ -n "$pid_ns" ] && ! poll 10 namespace_empty; then
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/ns/pid" 2>/dev/null)" = "$pid_ns" ] && left="$left process ${p#/proc/}"
        done
    fi
    [ -n "$master_pid" ] && kill -0 "$master_pid" 2>/dev/null && left="$left master ptp4l $master_pid"
    for h in /sys/fs/cgroup/*/; do [ -d "$h$cgroup" ] && left="$left cgroup $h$cgroup"; done
    ip netns list | grep -q "^$netns" && left="$left netns"
    if [ -n "$left" ]; then
        echo "FAIL: left behind:$left (files in $work)"
        exit 1
    fi
    if [ "$status" -ne 0 ]; then
        # The logs outlive the root, which is large.
        rm -rf "$top/build/package/last-check"
        mkdir -p "$top/build/package/last-check"
        cp "$work"/*.log "$top/build/package/last-check/" 2>/dev/null || true
        echo "logs in build/package/last-check"
    fi
    rm -rf "$work"
    exit "$status"
}
trap tear_down EXIT
trap 'exit 1' INT TERM

# --- chronyd inside may never set the clock ---------------------------------
# ConditionCapability=CAP_SYS_TIME is reset: the root has no CAP_SYS_TIME,
# so that chronyd starts, and runs as it would with -x.
mkdir -p "$root/etc/systemd/system/chrony.service.d"
cat >"$root/etc/systemd/system/chrony.service.d/marlet-check.conf" <<'EOF'
[Unit]
ConditionCapability=
[Service]
ExecStart=
ExecStart=!/usr/sbin/chronyd -x
CapabilityBoundingSet=~CAP_SYS_TIME
EOF
echo marlet-check >"$root/etc/hostname"

# The package's dependencies, from the registry where there is one: the
# root's own network has none.  Without one, the cached root's packages do.
pkg=/root/$(basename "$deb")
dev_pkg=/root/$(basename "$dev_deb")
cp "$deb" "$root$pkg"
cp "$dev_deb" "$root$dev_pkg"
cp /etc/resolv.conf "$root/etc/resolv.conf"
setpriv --bounding-set -sys_time chroot "$root" apt-get install -y --download-only "$pkg" "$dev_pkg" \
    chrony linuxptp \
    >"$work/download.log" 2>&1 || echo "(no registry: the cached root's packages are used)"
: >"$root/etc/resolv.conf"

# --- Boot ----------------------------------------------------------------------
say "booting systemd in $root"
# Fresh cgroup mounts inside a cgroup namespace rooted at the check's own
# cgroup: systemd creates its slices there, not at the machine's top.  The
# root becomes the root of its mount namespace (pivot_root, not a plain
# chroot), which the services' own mount namespaces (ProtectSystem= and
# the like) need.
sh -c '
    for h in /sys/fs/cgroup/*/; do mkdir -p "$h$1" && echo $$ >"$h$1/cgroup.procs"; done
    exec setpriv --bounding-set -sys_time unshare --pid --fork --mount --uts --ipc --cgroup --net \
        --propagation private sh -c "
        R=\$0
        mount --bind \$R \$R
        mount -t proc proc \$R/proc
        mount --rbind /sys \$R/sys
        umount -R \$R/sys/fs/cgroup
        mount -t tmpfs -o mode=755 tmpfs \$R/sys/fs/cgroup
        for c in \$(ls /sys/fs/cgroup); do
            mkdir -p \$R/sys/fs/cgroup/\$c
            case \$c in
            unified) mount -t cgroup2 cgroup2 \$R/sys/fs/cgroup/unified ;;
            systemd) mount -t cgroup -o none,name=systemd cgroup \$R/sys/fs/cgroup/systemd ;;
            *) mount -t cgroup -o \$c cgroup \$R/sys/fs/cgroup/\$c 2>/dev/null || rmdir \$R/sys/fs/cgroup/\$c ;;
            esac
        done
        mount --rbind /dev \$R/dev
        mount -t tmpfs tmpfs \$R/run
        mount -t tmpfs tmpfs \$R/tmp
        mkdir \$R/run/old-root
        cd \$R
        pivot_root . run/old-root
        exec /usr/sbin/chroot . /bin/sh -c \"umount -l /run/old-root && rmdir /run/old-root &&
            exec /usr/bin/env -i container=other /lib/systemd/systemd --system\"
    " "$2"' sh "$cgroup" "$root" >"$work/boot.log" 2>&1 </dev/null &
boot_pid=$!
# PID 1 of the root: unshare's child, once it is systemd.
booted() {
    pid1=$(tr -d ' ' <"/proc/$boot_pid/task/$boot_pid/children" 2>/dev/null) || return 1
    [ -n "$pid1" ] && [ "$(cat "/proc/$pid1/comm" 2>/dev/null)" = systemd ]
}
pid1=""
poll 30 booted || { cat "$work/boot.log"; echo "FAIL: systemd did not start"; exit 1; }
booted
pid_ns=$(readlink "/proc/$pid1/ns/pid")
# Every command in the root runs without CAP_SYS_TIME.
inside() { setpriv --bounding-set -sys_time nsenter -t "$pid1" -m -u -i -n -p -C -r -w -- "$@"; }
# "degraded" is as far as such a root gets (e2scrub_reap and
# systemd-logind fail in it), and is enough here.
system_up() {
    system_state=$(inside timeout 20 systemctl is-system-running --wait 2>/dev/null || true)
    [ "$system_state" = running ] || [ "$system_state" = degraded ]
}
poll 60 system_up || { fail "systemd did not finish booting: $system_state"; exit 1; }
# Before chronyd is installed (its package starts it): the root's PID 1,
# and so all it starts, has no CAP_SYS_TIME to give.
bounding=$(sed -n 's/^CapBnd:\t//p' "/proc/$pid1/status")
if [ $((0x$bounding >> sys_time_bit & 1)) -ne 0 ]; then
    fail "the root's PID 1 holds CAP_SYS_TIME ($bounding): not going on"
    exit 1
fi
say "systemd is $system_state"

# --- The network: a ptp4l master in a namespace of the check's own --------
ip netns add "$netns"
ip link add "$master_if" type veth peer name "$service_if"
ip link set "$master_if" netns "$netns"
ip link set "$service_if" netns "$pid1"
ip -n "$netns" link set lo up
ip -n "$netns" addr add 10.231.0.1/24 dev "$master_if"
ip -n "$netns" link set "$master_if" up
# The machine's ip, in the root's network namespace (minbase has none).
nsenter -t "$pid1" -n ip link set "$service_if" name eth0
nsenter -t "$pid1" -n ip addr add 10.231.0.2/24 dev eth0
nsenter -t "$pid1" -n ip link set eth0 up
cat >"$work/master.conf" <<EOF
[global]
masterOnly 1
priority1 77
free_running 1
logAnnounceInterval 0
announceReceiptTimeout 3
logSyncInterval 0
time_stamping software
uds_address $work/master.sock
use_syslog 0
[$master_if]
EOF
ip netns exec "$netns" setpriv --bounding-set -sys_time ptp4l -f "$work/master.conf" -m \
    >"$work/master.log" 2>&1 </dev/null &
master_pid=$!

# --- Install --------------------------------------------------------------
say "installing $(basename "$deb") and $(basename "$dev_deb") with chrony and linuxptp"
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y "$pkg" "$dev_pkg" chrony linuxptp \
    >"$work/install.log" 2>&1 || { tail -20 "$work/install.log"; fail "apt could not install the packages"; exit 1; }
rm -f "$root$pkg" "$root$dev_pkg"
inside dpkg-query -L marlet libmarlet-dev >"$work/files.txt"
# Installed, the unit is known to systemd (the package reloaded it) and, as
# shipped, neither enabled nor running: the administrator names the
# interface first.
enabled=$(inside systemctl is-enabled "$unit" 2>&1 || true)
[ "$enabled" = disabled ] || fail "the installed unit is '$enabled', not disabled"
state=$(inside systemctl show -P ActiveState "$unit")
[ "$state" = inactive ] || fail "the unit is $state right after the install"
inside test -d /run/ptpd_wrapper || fail "the package's tmpfiles entry did not create /run/ptpd_wrapper"
[ ! -e "$root/usr/include/marlet/test_hooks.h" ] || fail "the test-hook header is installed"
# Every page and file the unit's Documentation= names is installed.
docs=$(inside sed -n 's/^Documentation=//p' "/lib/systemd/system/$unit")
[ -n "$docs" ] || fail "the installed unit names no documentation"
for doc in $docs; do
    case $doc in
    man:*) page=${doc#man:} name=${page%(*} section=${page#*(} section=${section%)}
        path=/usr/share/man/man$section/$name.$section.gz ;;
    file:*) path=${doc#file:} ;;
    *) path=$doc ;;
    esac
    inside test -e "$path" || fail "the unit names $doc, but $path is not installed"
done
echo "documentation installed: $docs"
timereferences=/usr/lib/$triplet/ko-brellin/timereferences
[ "$(inside readlink "$timereferences/ptp.conf")" = /etc/marlet/ptp.conf ] ||
    fail "ptp.conf beside ptpd_wrapper does not link to /etc/marlet/ptp.conf"
for conffile in /etc/marlet/ptp.conf /etc/marlet/marlet-reference-host.json; do
    # shellcheck disable=SC2016
    inside dpkg-query --showformat='${Conffiles}\n' --show marlet | grep -q "$conffile" ||
        fail "$conffile is not a conffile"
done
[ ! -e "$root/usr/lib/$triplet/libkorelocations.so.0" ] || fail "a relocation library is installed"
inside systemd-analyze verify --man=no "$unit" >"$work/verify.log" 2>&1 || true
grep "$unit" "$work/verify.log" && fail "systemd-analyze verify complains about the installed unit"
# As installed, the daemon measures the network: never simulated time.
grep -q '^engine = linuxptp$' "$root/etc/marlet/ptp.conf" ||
    fail "the installed ptp.conf does not select the linuxptp engine"

# chronyd must run without CAP_SYS_TIME, with -x.
chronyd_pid=$(inside systemctl show -P MainPID chrony.service)
inside systemctl status --no-pager chrony.service >"$work/chrony.log" 2>&1 || true
[ "$chronyd_pid" -gt 0 ] 2>/dev/null || fail "chronyd is not running in the root"
bounding=$(inside sed -n 's/^CapBnd:\t//p' "/proc/$chronyd_pid/status")
[ $((0x$bounding >> sys_time_bit & 1)) -eq 0 ] || fail "chronyd holds CAP_SYS_TIME ($bounding)"
inside sh -c "tr '\\0' ' ' </proc/$chronyd_pid/cmdline" | grep -q -- " -x" || fail "chronyd runs without -x"

# --- Use with chrony, as docs/chrony.md says --------------------------------
cp "$root/usr/share/doc/marlet/examples/marlet-chrony.conf" "$root/etc/chrony/conf.d/marlet.conf"
inside systemctl restart chrony.service

# --- Run as a service ----------------------------------------------------------
say "systemctl start $unit"
inside systemctl start "$unit" || fail "systemctl start failed"
state=$(inside systemctl show -P ActiveState "$unit")
status_text=$(inside systemctl show -P StatusText "$unit")
[ "$state" = active ] || fail "the unit is $state after start"
[ -n "$status_text" ] || fail "no STATUS= line"
echo "status: $status_text"

say "waiting for chronyd to select the PTP source"
if poll 60 inside sh -c "chronyc -n sources | grep -q '^#\\* PTP'"; then
    say "chronyd selected PTP"
else
    inside chronyc -n sources || true
    fail "chronyd did not select the PTP source within 60 s"
fi
inside chronyc -n sources | grep PTP || true
# The socket as chronyd made it: root's, which the host writes by ownership.
socket_owner=$(inside stat -c '%U %a' /run/chrony.marlet.sock 2>&1 || true)
[ "$socket_owner" = "root 755" ] || fail "/run/chrony.marlet.sock is $socket_owner, not root 755"

# The host, its daemon and ptp4l: uid 0 with exactly the unit's capabilities.
# A child of any of the process's threads (the host restarts a daemon from
# another thread than its first).
children() { inside sh -c "cat /proc/$1/task/*/children" 2>/dev/null | tr ' ' '\n' | grep . || true; }
named() { for p in $(children "$1"); do [ "$(inside cat "/proc/$p/comm")" = "$2" ] && echo "$p"; done; }
host_pid=$(inside systemctl show -P MainPID "$unit")
wrapper_pid=$(named "$host_pid" ptpd_wrapper | head -1)
ptp4l_pid=$(named "${wrapper_pid:-0}" ptp4l | head -1)
check_process() {
    name=$1 pid=$2 ambient=$3
    [ -n "$pid" ] || { fail "no $name process"; return; }
    status=$(inside cat "/proc/$pid/status")
    uids=$(echo "$status" | sed -n 's/^Uid:\t//p' | tr '\t' ' ')
    [ "$uids" = "0 0 0 0" ] || fail "$name runs as uid $uids"
    for field in CapEff CapPrm CapBnd; do
        value=$(echo "$status" | sed -n "s/^$field:\t//p")
        [ "$value" = "$unit_caps" ] || fail "$name $field $value, not $unit_caps"
    done
    value=$(echo "$status" | sed -n 's/^CapAmb:\t//p')
    [ "$value" = "$ambient" ] || fail "$name CapAmb $value, not $ambient"
    echo "$name: pid $pid, uid $uids, caps $unit_caps, ambient $value"
}
check_process marlet-reference-host "$host_pid" "$unit_caps"
check_process ptpd_wrapper "$wrapper_pid" "$unit_caps"
# The engine clears ptp4l's ambient set (it starts ptp4l without
# CAP_SYS_TIME); as uid 0 its sets come from the bounding set.
check_process ptp4l "$ptp4l_pid" 0000000000000000

say "kill -9 of ptpd_wrapper $wrapper_pid"
if [ -n "$wrapper_pid" ]; then
    inside sh -c "kill -KILL $wrapper_pid"
    restarted() { w=$(named "$host_pid" ptpd_wrapper | head -1); [ -n "$w" ] && [ "$w" != "$wrapper_pid" ]; }
    if poll 60 restarted; then
        say "ptpd_wrapper restarted as $(named "$host_pid" ptpd_wrapper | head -1)"
        check_process "ptpd_wrapper (restarted)" "$(named "$host_pid" ptpd_wrapper | head -1)" "$unit_caps"
    else
        fail "the host did not restart ptpd_wrapper within 60 s"
    fi
    [ "$(inside systemctl show -P MainPID "$unit")" = "$host_pid" ] || fail "the host itself ended"
fi

say "systemctl stop $unit"
inside systemctl stop "$unit" || fail "systemctl stop failed"
state=$(inside systemctl show -P ActiveState "$unit")
result=$(inside systemctl show -P Result "$unit")
if [ "$state" != inactive ] || [ "$result" != success ]; then
    fail "after stop: $state, result $result"
fi
inside journalctl -u "$unit" --no-pager >"$work/journal.log" 2>&1 || true

# --- A C host built with pkg-config against the installed files -------------
# Built here (the root has no compiler) from the root's headers, library and
# pkg-config file, and run in the root.
say "a C host built with pkg-config"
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
# The run path is the library's place in the root, without the sysroot
# pkg-config puts before every path.
flags=$(PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root/usr/lib/$triplet/pkgconfig" \
    pkg-config --cflags --libs marlet | sed "s#-rpath,$root/#-rpath,/#g")
# shellcheck disable=SC2086
if cc -std=c11 -Wall -Wextra -Werror -o "$root/root/c-host" "$work/host.c" $flags; then
    inside /root/c-host || fail "the C host did not run"
else
    fail "the C host did not build"
fi
rm -f "$root/root/c-host"

# --- Purge -----------------------------------------------------------------
say "purge"
rm -f "$root/etc/chrony/conf.d/marlet.conf" "$root/etc/systemd/system/chrony.service.d/marlet-check.conf"
inside systemctl daemon-reload
inside systemctl stop chrony.service
inside env DEBIAN_FRONTEND=noninteractive apt-get purge -y marlet libmarlet-dev >"$work/purge.log" 2>&1 ||
    fail "apt could not purge the packages"
for package in marlet libmarlet-dev; do
    if inside dpkg-query -W "$package" >/dev/null 2>&1; then fail "$package is still known to dpkg"; fi
done
while read -r path; do
    [ -d "$root$path" ] || [ ! -e "$root$path" ] || fail "$path is left after purge"
done <"$work/files.txt"
# Seen from inside, where /run is the root's own.  chronyd's socket is
# chronyd's, the journal's files are the journal's.
left=$(inside find /etc /usr /var /run -name '*marlet*' 2>/dev/null |
    grep -v -e '^/var/log/' -e '^/run/chrony.marlet.sock$' || true)
[ -z "$left" ] || fail "left after purge: $left"

if [ "$failures" -eq 0 ]; then
    say "package check passed"
else
    echo "$failures failures; the last lines of the logs:"
    for log in install master chrony journal; do echo "--- $log"; tail -30 "$work/$log.log"; done
    exit 1
fi
