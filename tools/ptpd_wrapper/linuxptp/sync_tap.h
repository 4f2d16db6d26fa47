// A read-only packet tap on the instance's interface that wakes the engine
// when a PTP message arrives that completes a measurement: a one-step Sync
// or a Follow_Up of the instance's domain, over the instance's transport,
// from the port's master once it has one.
//
// ptp4l 3.1.1 running free announces no measurement, so without the tap the
// engine could only read TIME_STATUS_NP at a fixed rate.  The tap lets the
// engine read it once per Sync instead.  It only tells that such a message
// came: the measurement itself is always ptp4l's, read through its
// management socket.  A classic BPF filter in the kernel does all the
// classification, so nothing else reaches the tap's small receive buffer.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_SYNC_TAP_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_SYNC_TAP_H

#include <linux/filter.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/ptpd_wrapper/linuxptp/management_message.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"

namespace ptpd::linuxptp {

// ptp4l's network_transport values.
enum class PtpTransport { l2, udpIpv4, udpIpv6 };

// The transport and domain the instance's ptp4l runs with.
struct SyncTapTarget {
    std::string interface;
    PtpTransport transport = PtpTransport::udpIpv4;
    uint8_t domainNumber = 0;
};

// From the merged ptp4l configuration: network_transport (the port's, else
// the global one, else ptp4l's default UDPv4) and domainNumber.  Throws
// ConfigError for a transport the tap does not know.
SyncTapTarget syncTapTargetOf(const Ptp4lConfig& config);

// The filter over an Ethernet frame (optionally behind one 802.1Q tag):
// passes a Sync with twoStepFlag clear or a Follow_Up of domainNumber
// carried by transport (EtherType 0x88F7; or UDP to port 319 or 320, over
// IPv4 unfragmented or over IPv6 without extension headers), never a frame
// the host itself sent; with source, only a message whose
// sourcePortIdentity is source.  Everything else, a frame too short
// included, is dropped.
std::vector<sock_filter> syncFilterProgram(PtpTransport transport, uint8_t domainNumber,
                                           const std::optional<PortIdentity>& source = std::nullopt);

// Attaches program to socket (SO_ATTACH_FILTER); throws std::system_error.
void attachFilter(int socket, const std::vector<sock_filter>& program);

class SyncTap {
public:
    // The tap on target's interface; nullopt when it cannot be opened (no
    // CAP_NET_RAW, no such interface, ...), with why in whyNot.
    static std::optional<SyncTap> open(const SyncTapTarget& target, std::string& whyNot);

    SyncTap(SyncTap&& other) noexcept;
    SyncTap& operator=(SyncTap&&) = delete;
    SyncTap(const SyncTap&) = delete;
    ~SyncTap();

    // From now on only messages of source (the port's master), or of any
    // port with none: a master not selected, or anyone else on the domain,
    // then wakes nobody.  Throws std::system_error.
    void acceptFrom(const std::optional<PortIdentity>& source);

    // The interface index the tap is bound to.
    unsigned boundIndex() const { return index_; }
    // Whether the interface's name now stands for another index than the
    // tap's (deleted and created again: a driver reload, a veth re-created),
    // or for none.  A single SIOCGIFINDEX.
    bool interfaceMoved() const;
    // Whether an error the tap took comes from its interface: ENODEV or
    // ENXIO (it went away: the tap must be bound anew, whatever the index
    // says) or ENETDOWN (it went down: bound anew only when it moved).
    static bool isInterfaceError(int error);
    static bool isInterfaceGone(int error);
    // Binds the tap anew to the interface's current index, with the filter
    // it had; false, with why in whyNot, when that cannot be done now (the
    // interface is not back yet), and the tap stays as it was.
    bool reopen(std::string& whyNot);

    // Readable when a message came; poll it.
    int descriptor() const { return socket_; }
    // Takes the queued messages without waiting; how many there were.  It
    // also takes a pending error of the socket (the interface went down,
    // say), which would otherwise keep the descriptor signalled.
    int takeQueued();
    // The last error takeQueued() took, and no more; 0 when none.
    int takeError() { return std::exchange(error_, 0); }

private:
    SyncTap(int socket, unsigned index, SyncTapTarget target)
        : socket_(socket), index_(index), target_(std::move(target)) {}
    int socket_ = -1;
    unsigned index_ = 0;
    SyncTapTarget target_;
    std::optional<PortIdentity> source_;
    int error_ = 0;
};

}  // namespace ptpd::linuxptp

#endif
