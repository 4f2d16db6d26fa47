#!/bin/sh
# Installs the Debian packages the build and the tests need, once: a repeated
# run finds them present and does nothing.  chrony is the clock consumer of
# the end-to-end tests (they run their own chronyd -x, never the system's),
# libsystemd-dev gives the reference host sd_notify, and systemd brings
# systemd-analyze, with which the tests verify the host's unit file.
set -eu

packages="cmake g++ make pkg-config libgtest-dev libgmock-dev libthrift-dev thrift-compiler
libcjson-dev libboost-dev libboost-filesystem-dev libboost-thread-dev linuxptp iproute2 util-linux
clang libclang-rt-14-dev chrony libsystemd-dev systemd prometheus-cpp-dev prometheus
python3-matplotlib"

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
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
