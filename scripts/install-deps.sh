#!/bin/sh
# Installs the Debian packages a task needs, once: a repeated run finds them
# present and does nothing.
#   scripts/install-deps.sh [all|demo]
# all (the default): everything the build, the tests, the fuzzing and the
# package need; demo: only what the library, the daemon, the reference host
# and the staging tree need to build.
set -eu

# The reference host takes libsystemd-dev for sd_notify and prometheus-cpp
# for its metrics.
demo="cmake g++ make pkg-config libthrift-dev thrift-compiler libcjson-dev libboost-dev
libboost-filesystem-dev libboost-thread-dev libsystemd-dev prometheus-cpp-dev"
# Tests: GoogleTest, linuxptp and the network-namespace tools; chrony, the
# clock consumer of the end-to-end tests (they run their own chronyd -x,
# never the system's); systemd for systemd-analyze, which verifies the
# host's unit file; prometheus for promtool and a server the metrics tests
# start; python3-matplotlib for marlet-plot.  Fuzzing: clang with its
# libFuzzer runtime.  The layout check: clang-format-14, the one version
# .clang-format is written for.  The package: dpkg-buildpackage (dpkg-dev),
# debhelper (its dh sequencer, the CMake build system and the systemd and
# tmpfiles helpers) and lintian; debootstrap for the minimal Debian root the
# package check boots systemd in.
all="$demo libgtest-dev libgmock-dev linuxptp iproute2 util-linux chrony systemd prometheus
python3-matplotlib clang libclang-rt-14-dev clang-format-14 dpkg-dev debhelper lintian debootstrap"

case "${1:-all}" in
all) packages=$all ;;
demo) packages=$demo ;;
*) echo "usage: $0 [all|demo]" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages:$missing (run as root, or install them with apt-get)" >&2
    exit 1
fi
echo "installing:$missing"
# chrony and prometheus are packaged as services: installing them must not
# start a time daemon or a server on this machine, so service starts are
# refused for the length of the install where nothing refuses them yet.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Left by scripts/install-deps.sh during an install.\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
