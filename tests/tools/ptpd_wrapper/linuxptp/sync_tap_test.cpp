// The packet tap's filter, run by the kernel over crafted frames (attached
// to one end of a datagram socket pair, which applies a socket filter just
// as a packet socket does), where it comes from in ptp4l's configuration,
// and what happens when the tap cannot be opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/other_user.h"
#include "tools/ptpd_wrapper/linuxptp/sync_tap.h"

namespace {

using namespace ptpd::linuxptp;

// The domain that frames carry and filters accept unless a test says otherwise. It is not 0, so a
// frame of domain 0 counts as foreign to the default filter.
constexpr uint8_t domain = 24;

// What carries the PTP message inside the Ethernet frame. The four IPv4 kinds hold the same UDP
// bytes and differ only in the IP header, so each tests one decision about that header.
enum class Carrier { l2, ipv4, ipv4WithOptions, ipv4Fragment, ipv4Tcp, ipv6 };

// The header fields the tests vary. The defaults describe a Follow_Up that a filter for the
// default domain lets through, so a test changes just the field it is about.
struct Message {
    uint8_t type = 0x8;  // Follow_Up
    bool twoStep = false;
    // The leading colons reach the constant above; a bare name would mean this member itself, read
    // before it has a value.
    uint8_t domain = ::domain;
    uint8_t transportSpecific = 0;
    PortIdentity source{{0xaa, 0xbb, 0xcc, 0xff, 0xfe, 0x00, 0x00, 0x01}, 1};
};

// Appends value high byte first, the network order of every 16-bit field in these frames: 0x88F7
// becomes 0x88, 0xF7.
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Builds a 34-byte PTP header and a 10-byte zero body. Every message type gets the same 44 bytes,
// so cases differ only in the fields set here. Type and transportSpecific share byte 0 and must
// each fit in 4 bits: a Follow_Up with transportSpecific 1 starts with 0x18.
std::vector<uint8_t> ptpHeader(const Message& message) {
    std::vector<uint8_t> header(44, 0);
    header[0] = static_cast<uint8_t>(message.transportSpecific << 4 | message.type);
    header[1] = 2;
    header[3] = 44;
    header[4] = message.domain;
    // The two-step flag is bit 1 of the first flag byte.
    header[6] = message.twoStep ? 0x02 : 0x00;
    // The sender's identity is ten bytes: the clock at 20 to 27, then its port number at 28 and
    // 29.
    std::copy(message.source.clock.begin(), message.source.clock.end(), header.begin() + 20);
    header[28] = static_cast<uint8_t>(message.source.port >> 8);
    header[29] = static_cast<uint8_t>(message.source.port);
    return header;
}

// An Ethernet frame carrying message, optionally behind one 802.1Q tag.
std::vector<uint8_t> frame(Carrier carrier, const Message& message, bool vlanTagged = false,
                           uint16_t port = 0) {
    std::vector<uint8_t> out = {0x01, 0x1b, 0x19, 0, 0, 0, 0x02, 0, 0, 0, 0, 1};
    // The tag (VLAN 100, priority 0) goes between the addresses and the EtherType, so everything
    // from the EtherType on moves by 4 bytes and a filter with fixed offsets would read the wrong
    // fields.
    if (vlanTagged) {
        put16(out, 0x8100);
        put16(out, 100);
    }
    std::vector<uint8_t> ptp = ptpHeader(message);
    // Port 0 stands for the usual one: Sync and Delay_Req are event messages and go to 319, the
    // others to 320. A caller names a port only to get a wrong one, such as 321.
    if (port == 0) port = message.type == 0x0 || message.type == 0x1 ? 319 : 320;
    std::vector<uint8_t> udp;
    put16(udp, 40000);
    put16(udp, port);
    // The UDP length counts its own 8-byte header, so it is 52 here. The checksum stays 0: the
    // frames travel over a local socket pair and no IP stack checks them.
    put16(udp, static_cast<uint16_t>(8 + ptp.size()));
    put16(udp, 0);
    udp.insert(udp.end(), ptp.begin(), ptp.end());
    switch (carrier) {
        case Carrier::l2:
            put16(out, 0x88F7);
            out.insert(out.end(), ptp.begin(), ptp.end());
            break;
        case Carrier::ipv4:
        case Carrier::ipv4WithOptions:
        case Carrier::ipv4Fragment:
        case Carrier::ipv4Tcp: {
            put16(out, 0x0800);
            bool options = carrier == Carrier::ipv4WithOptions;
            // Options make the header 24 bytes instead of 20, and the low half of byte 0 says so
            // in 4-byte words: 6 against 5. The UDP ports then sit 4 bytes further on, so the
            // filter has to use that length. Total length, checksum and addresses stay 0.
            std::vector<uint8_t> ip(options ? 24 : 20, 0);
            ip[0] = options ? 0x46 : 0x45;
            ip[6] = carrier == Carrier::ipv4Fragment ? 0x00 : 0x40;  // DF, or a later fragment
            // Bytes 6 and 7 together are 0x0010, a fragment offset of 16 units of 8 bytes, or 128
            // bytes. What follows still looks like a good Follow_Up to 320, so only this offset
            // can make the filter refuse it.
            ip[7] = carrier == Carrier::ipv4Fragment ? 0x10 : 0x00;
            ip[8] = 1;
            // 6 is TCP and 17 is UDP. The TCP frame keeps the UDP bytes behind the header, so this
            // byte alone tells the two apart.
            ip[9] = carrier == Carrier::ipv4Tcp ? 6 : 17;
            out.insert(out.end(), ip.begin(), ip.end());
            out.insert(out.end(), udp.begin(), udp.end());
            break;
        }
        case Carrier::ipv6: {
            put16(out, 0x86DD);
            std::vector<uint8_t> ip(40, 0);
            ip[0] = 0x60;
            // The next header is UDP directly, with no extension headers, so the ports start right
            // after these 40 bytes.
            ip[6] = 17;
            ip[7] = 1;
            out.insert(out.end(), ip.begin(), ip.end());
            out.insert(out.end(), udp.begin(), udp.end());
            break;
        }
    }
    return out;
}

// Takes the frame by value, so the caller's stays whole for other cases. A length beyond the
// frame's would pad it with zeros instead of cutting it.
std::vector<uint8_t> cutTo(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

// A socket pair whose receiving end runs the filter.
class FilteredPair {
public:
    // Datagram sockets keep message boundaries, so the filter sees each frame on its own, from its
    // first byte. It is attached to the second end, and frames must be sent from the first.
    explicit FilteredPair(const std::vector<sock_filter>& program) {
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends_) != 0) throw std::runtime_error("socketpair");
        attachFilter(ends_[1], program);
    }
    ~FilteredPair() {
        close(ends_[0]);
        close(ends_[1]);
    }
    // Sends the frame and looks whether it arrived. A local datagram is queued or dropped before
    // send returns, so a receive that does not wait gives a final answer. A frame the filter drops
    // still counts as sent in full, hence only the receive can tell. Receiving also empties the
    // queue, which lets one pair judge many frames in turn.
    bool passes(const std::vector<uint8_t>& bytes) {
        if (send(ends_[0], bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("send");
        }
        // Larger than any frame built here; the longest, tagged IPv6, is 14 + 4 + 40 + 8 + 44 =
        // 110 bytes.
        uint8_t buffer[2048];
        return recv(ends_[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0;
    }

private:
    int ends_[2] = {-1, -1};
};

// A one-step Sync carries its own send time and completes a measurement alone. A two-step one
// leaves the time to its Follow_Up, so the filter is to drop it.
Message sync(bool twoStep) {
    Message message;
    message.type = 0x0;
    message.twoStep = twoStep;
    return message;
}

Message ofType(uint8_t type) {
    Message message;
    message.type = type;
    return message;
}

Message followUpOfDomain(uint8_t otherDomain) {
    Message message;
    message.domain = otherDomain;
    return message;
}

// Sets the upper half of byte 0, which shows that the filter compares only the lower half when it
// looks for the type.
Message gptpFollowUp() {
    Message message;
    message.transportSpecific = 1;
    return message;
}

// One frame and the verdict expected from each of the three filters. Since every filter gets every
// frame, a false also checks that a filter ignores the other transports.
struct FrameCase {
    const char* what;
    std::vector<uint8_t> bytes;
    bool l2, udpIpv4, udpIpv6;  // passed by the filter for that transport
};

// Each refused frame departs from an accepted one in few fields, so a failure points at the check
// concerned. The cut frames end just before a byte the filter needs: 14 + 4 keeps PTP bytes 0 to 3
// and loses the domain at 4, and 14 + 6 loses the flags at 6. A socket filter that loads beyond
// the end of a packet stops and drops it.
std::vector<FrameCase> frameCases() {
    const Message followUp;
    std::vector<uint8_t> l2FollowUp = frame(Carrier::l2, followUp);
    std::vector<uint8_t> l2OneStep = frame(Carrier::l2, sync(false));
    std::vector<uint8_t> v4OneStep = frame(Carrier::ipv4, sync(false));
    std::vector<uint8_t> v6FollowUp = frame(Carrier::ipv6, followUp);
    return {
        {"L2 one-step Sync", l2OneStep, true, false, false},
        {"L2 two-step Sync", frame(Carrier::l2, sync(true)), false, false, false},
        {"L2 Follow_Up", l2FollowUp, true, false, false},
        {"L2 Follow_Up of another domain", frame(Carrier::l2, followUpOfDomain(0)), false, false, false},
        {"L2 Announce", frame(Carrier::l2, ofType(0xB)), false, false, false},
        {"L2 Delay_Req", frame(Carrier::l2, ofType(0x1)), false, false, false},
        {"L2 Delay_Resp", frame(Carrier::l2, ofType(0x9)), false, false, false},
        {"L2 Pdelay_Resp_Follow_Up", frame(Carrier::l2, ofType(0xA)), false, false, false},
        {"L2 gPTP Follow_Up (transportSpecific 1)", frame(Carrier::l2, gptpFollowUp()), true, false, false},
        {"L2 Follow_Up behind an 802.1Q tag", frame(Carrier::l2, followUp, true), true, false, false},
        {"L2 two-step Sync behind an 802.1Q tag", frame(Carrier::l2, sync(true), true), false, false, false},
        {"L2 Follow_Up cut before its domain", cutTo(l2FollowUp, 14 + 4), false, false, false},
        {"L2 one-step Sync cut before its flags", cutTo(l2OneStep, 14 + 6), false, false, false},
        {"Ethernet header only", cutTo(l2FollowUp, 14), false, false, false},
        {"IPv4 Follow_Up to 320", frame(Carrier::ipv4, followUp), false, true, false},
        {"IPv4 one-step Sync to 319", v4OneStep, false, true, false},
        {"IPv4 two-step Sync to 319", frame(Carrier::ipv4, sync(true)), false, false, false},
        {"IPv4 Follow_Up to port 321", frame(Carrier::ipv4, followUp, false, 321), false, false, false},
        {"IPv4 Follow_Up of another domain", frame(Carrier::ipv4, followUpOfDomain(25)), false, false, false},
        {"IPv4 Announce to 320", frame(Carrier::ipv4, ofType(0xB)), false, false, false},
        {"IPv4 with header options, Follow_Up", frame(Carrier::ipv4WithOptions, followUp), false, true, false},
        {"IPv4 later fragment", frame(Carrier::ipv4Fragment, followUp), false, false, false},
        {"IPv4 TCP to 320", frame(Carrier::ipv4Tcp, followUp), false, false, false},
        {"IPv4 Follow_Up behind an 802.1Q tag", frame(Carrier::ipv4, followUp, true), false, true, false},
        {"IPv4 one-step Sync cut before its flags", cutTo(v4OneStep, 14 + 20 + 8 + 6), false, false, false},
        {"IPv6 Follow_Up to 320", v6FollowUp, false, false, true},
        {"IPv6 one-step Sync to 319", frame(Carrier::ipv6, sync(false)), false, false, true},
        {"IPv6 two-step Sync to 319", frame(Carrier::ipv6, sync(true)), false, false, false},
        {"IPv6 Delay_Req to 319", frame(Carrier::ipv6, ofType(0x1)), false, false, false},
        {"IPv6 Follow_Up of another domain", frame(Carrier::ipv6, followUpOfDomain(0)), false, false, false},
        {"IPv6 Follow_Up behind an 802.1Q tag", frame(Carrier::ipv6, followUp, true), false, false, true},
        {"IPv6 Follow_Up cut before its domain", cutTo(v6FollowUp, 14 + 40 + 8 + 4), false, false, false},
    };
}

TEST(SyncTapFilter, PassesOnlyTheMessagesThatCompleteAMeasurementOverItsTransport) {
    // The table pairs each transport with the FrameCase member that holds its verdicts, so one
    // loop serves all three filters.
    const std::vector<FrameCase> cases = frameCases();
    const struct {
        PtpTransport transport;
        const char* name;
        bool FrameCase::*passes;
    } transports[] = {{PtpTransport::l2, "L2", &FrameCase::l2},
                      {PtpTransport::udpIpv4, "UDPv4", &FrameCase::udpIpv4},
                      {PtpTransport::udpIpv6, "UDPv6", &FrameCase::udpIpv6}};
    for (const auto& transport : transports) {
        FilteredPair pair(syncFilterProgram(transport.transport, domain));
        for (const FrameCase& c : cases) {
            EXPECT_EQ(pair.passes(c.bytes), c.*transport.passes) << transport.name << " filter, " << c.what;
        }
    }
}

// The reverse of the default setting: domain 0 now passes and 24 does not, so the domain cannot be
// fixed in the program.
TEST(SyncTapFilter, FollowsTheConfiguredDomain) {
    FilteredPair pair(syncFilterProgram(PtpTransport::l2, 0));
    EXPECT_TRUE(pair.passes(frame(Carrier::l2, followUpOfDomain(0))));
    EXPECT_FALSE(pair.passes(frame(Carrier::l2, followUpOfDomain(domain))));
}

Message from(const PortIdentity& source, uint8_t type = 0x8) {
    Message message = ofType(type);
    message.source = source;
    return message;
}

// Once the port has a master, only that port's messages pass.
TEST(SyncTapFilter, WithASourcePassesOnlyThatPortsMessages) {
    const PortIdentity master{{0x00, 0x1b, 0x19, 0xff, 0xfe, 0x12, 0x34, 0x56}, 1};
    PortIdentity otherClock = master;
    // Flips one bit at either end of the 8-byte clock identity, 0x56 to 0x57 here and 0x00 to 0x80
    // in the first byte below. A comparison that covered only part of the identity would miss one
    // of them.
    otherClock.clock[7] ^= 0x01;
    PortIdentity otherClockHigh = master;
    otherClockHigh.clock[0] ^= 0x80;
    PortIdentity otherPort = master;
    otherPort.port = 2;
    const struct {
        const char* what;
        Message message;
        bool passes;
    } cases[] = {
        {"the master's Follow_Up", from(master), true},
        {"the master's one-step Sync", from(master, 0x0), true},
        {"the master's Announce", from(master, 0xB), false},
        {"another clock, last byte", from(otherClock), false},
        {"another clock, first byte", from(otherClockHigh), false},
        {"another port of the master's clock", from(otherPort), false},
    };
    // The sender's identity lies at a different place in the frame for each transport, so the
    // check is repeated for all of them.
    for (PtpTransport transport : {PtpTransport::l2, PtpTransport::udpIpv4, PtpTransport::udpIpv6}) {
        FilteredPair pair(syncFilterProgram(transport, domain, master));
        Carrier carrier = transport == PtpTransport::l2        ? Carrier::l2
                          : transport == PtpTransport::udpIpv4 ? Carrier::ipv4
                                                               : Carrier::ipv6;
        for (const auto& c : cases) {
            EXPECT_EQ(pair.passes(frame(carrier, c.message)), c.passes) << c.what;
        }
    }
}

Ptp4lConfig configWith(Ptp4lOptions global, Ptp4lOptions port) {
    Ptp4lConfig config;
    config.interface = "veth0";
    config.globalOptions = std::move(global);
    config.portOptions = std::move(port);
    return config;
}

// A port option overrides the global one, and an option set in neither falls back to UDPv4 and
// domain 0. The domain may be written in hexadecimal: 0x2b is 43.
TEST(SyncTapTarget, TakesTransportAndDomainFromTheMergedConfiguration) {
    const struct {
        const char* what;
        Ptp4lConfig config;
        PtpTransport transport;
        uint8_t domain;
    } cases[] = {
        {"ptp4l's defaults", configWith({}, {}), PtpTransport::udpIpv4, 0},
        {"global L2 and domain", configWith({{"network_transport", "L2"}, {"domainNumber", "24"}}, {}),
         PtpTransport::l2, 24},
        {"the port's transport wins", configWith({{"network_transport", "L2"}}, {{"network_transport", "UDPv6"}}),
         PtpTransport::udpIpv6, 0},
        {"domain in hexadecimal", configWith({{"domainNumber", "0x2b"}}, {}), PtpTransport::udpIpv4, 43},
    };
    for (const auto& c : cases) {
        SyncTapTarget target = syncTapTargetOf(c.config);
        EXPECT_EQ(target.interface, "veth0") << c.what;
        EXPECT_EQ(target.transport, c.transport) << c.what;
        EXPECT_EQ(target.domainNumber, c.domain) << c.what;
    }
    // An unknown transport must throw and not fall back to the default, which would listen for the
    // wrong frames.
    EXPECT_THROW(syncTapTargetOf(configWith({{"network_transport", "raw"}}, {})), ConfigError);
}

// A failed open returns an empty optional and puts the reason in whyNot, which must name the
// interface.
TEST(SyncTapOpen, SaysWhyWhenThereIsNoSuchInterface) {
    SyncTapTarget target;
    target.interface = "nosuchif0";
    std::string whyNot;
    EXPECT_FALSE(SyncTap::open(target, whyNot).has_value());
    EXPECT_NE(whyNot.find("nosuchif0"), std::string::npos) << whyNot;
}

TEST(SyncTapOpen, SaysWhyWithoutCapNetRaw) {
    std::string reason = daemonfilestest::otherUserUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    SyncTapTarget target;
    target.interface = "lo";
    // The callback returns its verdict as a bool and the expectation is made out here. It needs
    // both the refusal and the system's text for EPERM, so a failure for another reason does not
    // count.
    EXPECT_TRUE(daemonfilestest::asOtherUser([&] {
        std::string whyNot;
        bool refused = !SyncTap::open(target, whyNot).has_value();
        return refused && whyNot.find(std::strerror(EPERM)) != std::string::npos;
    }));
    // As root the same tap opens.
    std::string whyNot;
    EXPECT_TRUE(SyncTap::open(target, whyNot).has_value()) << whyNot;
}

// An interface that is gone also counts as an interface error, but not the reverse: ENETDOWN means
// it is down and still exists. A full buffer, an empty queue and 0 are neither.
TEST(SyncTapInterface, ErrorsThatMeanTheInterfaceWentAwayOrDown) {
    const struct {
        int error;
        bool interfaceError, gone;
    } cases[] = {{ENODEV, true, true}, {ENXIO, true, true}, {ENETDOWN, true, false},
                 {ENOBUFS, false, false}, {EAGAIN, false, false}, {0, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SyncTap::isInterfaceError(c.error), c.interfaceError) << std::strerror(c.error);
        EXPECT_EQ(SyncTap::isInterfaceGone(c.error), c.gone) << std::strerror(c.error);
    }
}

// The end-to-end test re-creates an interface; here the index stays, and a
// reopen binds a new socket to the same one.
TEST(SyncTapInterface, ATapOnAnInterfaceThatStaysHasNotMovedAndReopensOnTheSameIndex) {
    SyncTapTarget target;
    target.interface = "lo";
    std::string whyNot;
    std::optional<SyncTap> tap = SyncTap::open(target, whyNot);
    // Only a lack of permission skips the test; any other reason for a failed open fails it on the
    // next line.
    if (!tap && whyNot.find(std::strerror(EPERM)) != std::string::npos) GTEST_SKIP() << "needs CAP_NET_RAW";
    ASSERT_TRUE(tap) << whyNot;
    EXPECT_EQ(tap->boundIndex(), if_nametoindex("lo"));
    EXPECT_FALSE(tap->interfaceMoved());
    // Kept as a plain number to look at after the reopen. The system hands out the lowest free
    // number, so the new descriptor differs because the old socket is still open when the new one
    // is made.
    const int before = tap->descriptor();
    ASSERT_TRUE(tap->reopen(whyNot)) << whyNot;
    EXPECT_NE(tap->descriptor(), before) << "the old socket was kept";
    EXPECT_EQ(fcntl(before, F_GETFD), -1) << "the old socket was not closed";
    EXPECT_EQ(tap->boundIndex(), if_nametoindex("lo"));
    EXPECT_EQ(tap->takeQueued(), 0);
    EXPECT_EQ(tap->takeError(), 0);
}

}  // namespace
