// Other sockets on PTP's ways in: UDP ports 319 (event) and 320 (general)
// over IPv4 and IPv6, and packet sockets of the PTP ethertype 0x88F7, as
// the kernel lists them for the network namespace of the reader
// (/proc/net/udp, udp6, packet).  ptp4l needs them for itself.
#ifndef MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_PTP_PORT_CHECK_H
#define MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_PTP_PORT_CHECK_H

#include <string>
#include <vector>

#include "tools/reference_host/preflight/preflight_finding.h"

namespace refhost::preflight {

struct SocketEntry {
    std::string what;  // "UDP port 319", "ethertype 0x88F7"
    unsigned long inode = 0;
};

// The PTP sockets of a /proc/net/udp or udp6 text (local port 319 or 320).
std::vector<SocketEntry> ptpUdpSockets(const std::string& text);
// The PTP sockets of a /proc/net/packet text (protocol 0x88F7).
std::vector<SocketEntry> ptpPacketSockets(const std::string& text);

// The finding for the reader's namespace: procRoot is "/proc" but for
// tests; a holder is named when its /proc entry can be read.
Finding checkPtpPorts(const std::string& procRoot = "/proc");

}  // namespace refhost::preflight

#endif
