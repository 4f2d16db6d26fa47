#!/bin/sh
# Regenerates docs/reference-host-plot.png (shown in docs/reference-host.md)
# from a real run: two network namespaces joined by two veth pairs, two
# ptp4l masters (clockClass 6 and 13) in one,
# the staged reference host with a linuxptp slave instance on each link in
# the other, recording every host call.  After SETTLE seconds the better
# master is stopped for LOSS seconds (a master loss: its instance leaves
# SLAVE and the host follows the other), then started again.  marlet-plot
# draws the record.  Root only; the machine's clock is never touched (every
# ptp4l is free running, the instances' without CAP_SYS_TIME).
#   scripts/plot-demo.sh [PICTURE]      (default docs/reference-host-plot.png)
# Environment: BUILD (default build/normal, built already), SETTLE (30),
# LOSS (20), RECOVER (25) in seconds; KEEP=1 keeps the work folder.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
picture=${1:-$root/docs/reference-host-plot.png}
build=${BUILD:-$root/build/normal}
settle=${SETTLE:-30}
loss=${LOSS:-20}
recover=${RECOVER:-25}

if [ "$(id -u)" -ne 0 ]; then
    echo "plot-demo.sh: needs root for network namespaces" >&2
    exit 1
fi
launcher=$build/stage/run-reference-host.sh
if [ ! -x "$launcher" ]; then
    echo "plot-demo.sh: no staged host at $launcher (build first: scripts/build.sh $build)" >&2
    exit 1
fi

work=$(mktemp -d /tmp/marlet-plot-demo.XXXXXX)
masterNs=marletplot-m-$$
slaveNs=marletplot-s-$$
masterPid1=""
masterPid2=""
hostPid=""

cleanUp() {
    for pid in $hostPid $masterPid1 $masterPid2; do kill "$pid" 2>/dev/null || true; done
    for pid in $hostPid $masterPid1 $masterPid2; do wait "$pid" 2>/dev/null || true; done
    ip netns delete "$masterNs" 2>/dev/null || true
    ip netns delete "$slaveNs" 2>/dev/null || true
    if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanUp EXIT
trap 'exit 130' INT TERM

ip netns add "$masterNs"
ip netns add "$slaveNs"
for n in 1 2; do
    ip link add "vmaster$n" netns "$masterNs" type veth peer name "vslave$n" netns "$slaveNs"
    ip -n "$masterNs" addr add "10.98.$n.1/24" dev "vmaster$n"
    ip -n "$slaveNs" addr add "10.98.$n.2/24" dev "vslave$n"
    ip -n "$masterNs" link set "vmaster$n" up
    ip -n "$slaveNs" link set "vslave$n" up
done
ip -n "$masterNs" link set lo up
ip -n "$slaveNs" link set lo up

# A master on link N with the clock class given; 4 Syncs a second.
writeMasterConf() {
    cat > "$work/master$1.conf" <<CONF
[global]
masterOnly 1
free_running 1
clockClass $2
clockAccuracy 0x22
offsetScaledLogVariance 0x4e5d
logSyncInterval -2
logAnnounceInterval 0
announceReceiptTimeout 3
time_stamping software
use_syslog 0
uds_address $work/master$1.sock
[vmaster$1]
CONF
}
writeMasterConf 1 6
writeMasterConf 2 13

startMaster() {
    ip netns exec "$masterNs" ptp4l -f "$work/master$1.conf" > "$work/master$1.log" 2>&1 &
    eval "masterPid$1=$!"
}

cat > "$work/ptp.conf" <<CONF
engine = linuxptp
runDirectory = $work/run
CONF
instance() {
    printf '{"interface":"vslave%s","bmcaMode":"slaveonly","logSyncInterval":-2,' "$1"
    printf '"logAnnounceInterval":0,"announceReceiptTimeout":3,'
    printf '"statusFile":"%s/vslave%s.status","configFile":"%s/ptp.conf"}' "$work" "$1" "$work"
}

startMaster 1
startMaster 2
duration=$((settle + loss + recover))
echo "recording $duration s: master 1 (class 6) is lost from $settle s to $((settle + loss)) s"
ip netns exec "$slaveNs" "$launcher" --duration "$duration" --record "$work/run.jsonl" \
    "$(instance 1)" "$(instance 2)" > "$work/host.log" 2>&1 &
hostPid=$!

hostRuns() {
    if ! kill -0 "$hostPid" 2>/dev/null; then
        echo "plot-demo.sh: the host ended early:" >&2
        tail -n 20 "$work/host.log" >&2
        exit 1
    fi
}
sleep "$settle"
hostRuns
kill "$masterPid1"
wait "$masterPid1" 2>/dev/null || true
masterPid1=""
sleep "$loss"
startMaster 1
hostRuns
wait "$hostPid" || echo "the host ended with status $? (see $work/host.log)" >&2
hostPid=""

grep '^summary\|^selected' "$work/host.log" || true
"$root/tools/plot/marlet-plot" "$work/run.jsonl" -o "$picture" --size 1200x800 \
    --title "Two linuxptp instances, each with its ptp4l master in another namespace; the master of #1 stopped for $loss s"
echo "picture: $picture"
