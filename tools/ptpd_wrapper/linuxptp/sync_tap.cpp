// The packet tap that wakes the engine on a measurement's message.
#include "tools/ptpd_wrapper/linuxptp/sync_tap.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "tools/ptpd_wrapper/linuxptp/ptp4l_config_merge.h"

namespace ptpd::linuxptp {

namespace {

constexpr uint32_t etherTypeOffset = 12;
constexpr uint32_t ethernetHeaderLength = 14;
constexpr uint32_t vlanTagLength = 4;
constexpr uint32_t etherTypeVlan = 0x8100;
constexpr uint32_t etherTypePtp = 0x88F7;
constexpr uint32_t etherTypeIpv4 = 0x0800;
constexpr uint32_t etherTypeIpv6 = 0x86DD;
constexpr uint32_t protocolUdp = 17;
constexpr uint32_t ptpEventPort = 319;
constexpr uint32_t ptpGeneralPort = 320;
constexpr uint32_t udpHeaderLength = 8;
constexpr uint32_t ipv6HeaderLength = 40;
// Within the PTP common header.
constexpr uint32_t ptpDomainOffset = 4;
constexpr uint32_t ptpFlagsOffset = 6;
constexpr uint32_t ptpSourcePortOffset = 20;
constexpr uint32_t messageTypeMask = 0x0F;
constexpr uint32_t messageTypeSync = 0x0;
constexpr uint32_t messageTypeFollowUp = 0x8;
constexpr uint32_t twoStepFlag = 0x02;
// Enough of a frame for a look at it in a trace; the engine reads none of it.
constexpr uint32_t passedLength = 96;
// A few messages' worth: a wake-up needs one, and the kernel's accounting
// per queued frame is far above the frame itself.
constexpr int receiveBufferBytes = 4096;

// Classic BPF with forward jumps to named places, resolved at the end.
class FilterBuilder {
public:
    enum Label { accept, drop, tagged, untagged, etherType, ptpHeader, notFollowUp, labelCount };

    void statement(uint16_t code, uint32_t k) { program_.push_back(BPF_STMT(code, k)); }
    // A conditional jump: to whenTrue or whenFalse (next when -1).
    void jump(uint16_t code, uint32_t k, int whenTrue, int whenFalse = -1) {
        jumps_.push_back({program_.size(), whenTrue, whenFalse});
        program_.push_back(BPF_JUMP(code, k, 0, 0));
    }
    void always(Label to) {
        always_.push_back({program_.size(), to});
        program_.push_back(BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0));
    }
    void place(Label label) { places_[label] = program_.size(); }

    std::vector<sock_filter> finish() {
        for (const Jump& jump : jumps_) {
            program_[jump.at].jt = offsetTo(jump.at, jump.whenTrue);
            program_[jump.at].jf = offsetTo(jump.at, jump.whenFalse);
        }
        for (const Always& always : always_) {
            program_[always.at].k = static_cast<uint32_t>(places_[always.to] - always.at - 1);
        }
        return program_;
    }

private:
    struct Jump {
        size_t at;
        int whenTrue, whenFalse;
    };
    struct Always {
        size_t at;
        Label to;
    };
    uint8_t offsetTo(size_t at, int label) const {
        if (label < 0) return 0;
        size_t distance = places_[label] - at - 1;
        if (distance > 255) throw std::logic_error("filter jump too far");
        return static_cast<uint8_t>(distance);
    }

    std::vector<sock_filter> program_;
    std::vector<Jump> jumps_;
    std::vector<Always> always_;
    std::array<size_t, labelCount> places_{};
};

using L = FilterBuilder::Label;

// Leaves X at the offset of the network header past the Ethernet header's
// fixed part (0, or 4 behind one 802.1Q tag) and A at its EtherType.
void linkLayer(FilterBuilder& filter) {
    // A frame the host sent (its own ptp4l's, when it is master) is no news.
    filter.statement(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE));
    filter.jump(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, L::drop);
    filter.statement(BPF_LD | BPF_H | BPF_ABS, etherTypeOffset);
    filter.jump(BPF_JMP | BPF_JEQ | BPF_K, etherTypeVlan, L::tagged, L::untagged);
    filter.place(L::tagged);
    filter.statement(BPF_LDX | BPF_W | BPF_IMM, vlanTagLength);
    filter.always(L::etherType);
    filter.place(L::untagged);
    filter.statement(BPF_LDX | BPF_W | BPF_IMM, 0);
    filter.place(L::etherType);
    filter.statement(BPF_LD | BPF_H | BPF_IND, etherTypeOffset);
}

// The PTP header's offset from X, for the filter's last part.
uint32_t transportLayer(FilterBuilder& filter, PtpTransport transport) {
    switch (transport) {
        case PtpTransport::l2:
            filter.jump(BPF_JMP | BPF_JEQ | BPF_K, etherTypePtp, -1, L::drop);
            return ethernetHeaderLength;
        case PtpTransport::udpIpv4: {
            const uint32_t ip = ethernetHeaderLength;
            filter.jump(BPF_JMP | BPF_JEQ | BPF_K, etherTypeIpv4, -1, L::drop);
            filter.statement(BPF_LD | BPF_B | BPF_IND, ip + 9);  // protocol
            filter.jump(BPF_JMP | BPF_JEQ | BPF_K, protocolUdp, -1, L::drop);
            filter.statement(BPF_LD | BPF_H | BPF_IND, ip + 6);  // flags, fragment offset
            filter.jump(BPF_JMP | BPF_JSET | BPF_K, 0x1FFF, L::drop);
            // X += the IPv4 header's length (IHL x 4).
            filter.statement(BPF_LD | BPF_B | BPF_IND, ip);
            filter.statement(BPF_ALU | BPF_AND | BPF_K, 0x0F);
            filter.statement(BPF_ALU | BPF_LSH | BPF_K, 2);
            filter.statement(BPF_ALU | BPF_ADD | BPF_X, 0);
            filter.statement(BPF_MISC | BPF_TAX, 0);
            const uint32_t udp = ip;
            filter.statement(BPF_LD | BPF_H | BPF_IND, udp + 2);  // destination port
            filter.jump(BPF_JMP | BPF_JEQ | BPF_K, ptpEventPort, L::ptpHeader);
            filter.jump(BPF_JMP | BPF_JEQ | BPF_K, ptpGeneralPort, L::ptpHeader, L::drop);
            filter.place(L::ptpHeader);
            return udp + udpHeaderLength;
        }
        case PtpTransport::udpIpv6: {
            const uint32_t ip = ethernetHeaderLength;
            filter.jump(BPF_JMP | BPF_JEQ | BPF_K, etherTypeIpv6, -1, L::drop);
            filter.statement(BPF_LD | BPF_B | BPF_IND, ip + 6);  // next header
            filter.jump(BPF_JMP | BPF_JEQ | BPF_K, protocolUdp, -1, L::drop);
            const uint32_t udp = ip + ipv6HeaderLength;
            filter.statement(BPF_LD | BPF_H | BPF_IND, udp + 2);
            filter.jump(BPF_JMP | BPF_JEQ | BPF_K, ptpEventPort, L::ptpHeader);
            filter.jump(BPF_JMP | BPF_JEQ | BPF_K, ptpGeneralPort, L::ptpHeader, L::drop);
            filter.place(L::ptpHeader);
            return udp + udpHeaderLength;
        }
    }
    throw std::logic_error("unknown PTP transport");
}

uint32_t bigEndian(const uint8_t* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

void sourceCheck(FilterBuilder& filter, uint32_t ptp, const PortIdentity& source) {
    const uint32_t at = ptp + ptpSourcePortOffset;
    filter.statement(BPF_LD | BPF_W | BPF_IND, at);
    filter.jump(BPF_JMP | BPF_JEQ | BPF_K, bigEndian(source.clock.data(), 4), -1, L::drop);
    filter.statement(BPF_LD | BPF_W | BPF_IND, at + 4);
    filter.jump(BPF_JMP | BPF_JEQ | BPF_K, bigEndian(source.clock.data() + 4, 4), -1, L::drop);
    filter.statement(BPF_LD | BPF_H | BPF_IND, at + 8);
    filter.jump(BPF_JMP | BPF_JEQ | BPF_K, source.port, -1, L::drop);
}

void ptpLayer(FilterBuilder& filter, uint32_t ptp, uint8_t domainNumber,
              const std::optional<PortIdentity>& source) {
    filter.statement(BPF_LD | BPF_B | BPF_IND, ptp + ptpDomainOffset);
    filter.jump(BPF_JMP | BPF_JEQ | BPF_K, domainNumber, -1, L::drop);
    if (source) sourceCheck(filter, ptp, *source);
    // The high nibble is transportSpecific (1 for gPTP).
    filter.statement(BPF_LD | BPF_B | BPF_IND, ptp);
    filter.statement(BPF_ALU | BPF_AND | BPF_K, messageTypeMask);
    filter.jump(BPF_JMP | BPF_JEQ | BPF_K, messageTypeFollowUp, L::accept, L::notFollowUp);
    filter.place(L::notFollowUp);
    filter.jump(BPF_JMP | BPF_JEQ | BPF_K, messageTypeSync, -1, L::drop);
    filter.statement(BPF_LD | BPF_B | BPF_IND, ptp + ptpFlagsOffset);
    filter.jump(BPF_JMP | BPF_JSET | BPF_K, twoStepFlag, L::drop, L::accept);
    filter.place(L::accept);
    filter.statement(BPF_RET | BPF_K, passedLength);
    filter.place(L::drop);
    filter.statement(BPF_RET | BPF_K, 0);
}

PtpTransport transportNamed(const std::string& name) {
    if (name == "L2") return PtpTransport::l2;
    if (name == "UDPv4") return PtpTransport::udpIpv4;
    if (name == "UDPv6") return PtpTransport::udpIpv6;
    throw ConfigError("ptp4l option network_transport \"" + name + "\" is not L2, UDPv4 or UDPv6");
}

}  // namespace

SyncTapTarget syncTapTargetOf(const Ptp4lConfig& config) {
    SyncTapTarget target;
    target.interface = config.interface;
    target.transport = transportNamed(optionOr(config.portOptions, "network_transport",
                                               optionOr(config.globalOptions, "network_transport", "UDPv4")));
    target.domainNumber = managementHeaderOf(config).domainNumber;
    return target;
}

std::vector<sock_filter> syncFilterProgram(PtpTransport transport, uint8_t domainNumber,
                                           const std::optional<PortIdentity>& source) {
    FilterBuilder filter;
    linkLayer(filter);
    uint32_t ptp = transportLayer(filter, transport);
    ptpLayer(filter, ptp, domainNumber, source);
    return filter.finish();
}

void attachFilter(int socket, const std::vector<sock_filter>& program) {
    sock_fprog attached{};
    attached.len = static_cast<unsigned short>(program.size());
    attached.filter = const_cast<sock_filter*>(program.data());
    if (::setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &attached, sizeof attached) != 0) {
        throw std::system_error(errno, std::generic_category(), "SO_ATTACH_FILTER");
    }
}

namespace {

// A packet socket on the interface of that index, filtered for the target
// (and source, when given); -1 with why in whyNot when it cannot be had.
int openBoundSocket(const SyncTapTarget& target, unsigned index, const std::optional<PortIdentity>& source,
                    std::string& whyNot) {
    // Protocol 0 receives nothing until bind, so no frame is queued before
    // the filter is in place.
    int socket = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) {
        whyNot = std::string("packet socket: ") + std::strerror(errno);
        return -1;
    }
    try {
        attachFilter(socket, syncFilterProgram(target.transport, target.domainNumber, source));
        // The filter drops the host's own frames too; this spares the kernel
        // handing them to it (Linux 4.20 and later).
        int one = 1;
        ::setsockopt(socket, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
        int bytes = receiveBufferBytes;
        if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
            throw std::system_error(errno, std::generic_category(), "SO_RCVBUF");
        }
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(index);
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::system_error(errno, std::generic_category(), "bind to " + target.interface);
        }
    } catch (const std::system_error& error) {
        ::close(socket);
        whyNot = error.what();
        return -1;
    }
    return socket;
}

unsigned indexOf(const std::string& interface, std::string& whyNot) {
    unsigned index = ::if_nametoindex(interface.c_str());
    if (index == 0) whyNot = "no interface " + interface + ": " + std::strerror(errno);
    return index;
}

}  // namespace

std::optional<SyncTap> SyncTap::open(const SyncTapTarget& target, std::string& whyNot) {
    unsigned index = indexOf(target.interface, whyNot);
    if (index == 0) return std::nullopt;
    int socket = openBoundSocket(target, index, std::nullopt, whyNot);
    if (socket < 0) return std::nullopt;
    return SyncTap(socket, index, target);
}

SyncTap::SyncTap(SyncTap&& other) noexcept
    : socket_(other.socket_), index_(other.index_), target_(std::move(other.target_)), source_(other.source_) {
    other.socket_ = -1;
}

void SyncTap::acceptFrom(const std::optional<PortIdentity>& source) {
    // The kernel swaps the filter in one step.
    attachFilter(socket_, syncFilterProgram(target_.transport, target_.domainNumber, source));
    source_ = source;
}

bool SyncTap::interfaceMoved() const { return ::if_nametoindex(target_.interface.c_str()) != index_; }

bool SyncTap::isInterfaceError(int error) { return error == ENETDOWN || isInterfaceGone(error); }

bool SyncTap::isInterfaceGone(int error) { return error == ENODEV || error == ENXIO; }

bool SyncTap::reopen(std::string& whyNot) {
    unsigned index = indexOf(target_.interface, whyNot);
    if (index == 0) return false;
    int socket = openBoundSocket(target_, index, source_, whyNot);
    if (socket < 0) return false;
    ::close(socket_);
    socket_ = socket;
    index_ = index;
    error_ = 0;
    return true;
}

SyncTap::~SyncTap() {
    if (socket_ >= 0) ::close(socket_);
}

int SyncTap::takeQueued() {
    // The receive buffer holds a few frames; the bound only guards the loop.
    constexpr int most = 64;
    std::array<uint8_t, 64> frame;
    int taken = 0;
    while (taken < most) {
        if (::recv(socket_, frame.data(), frame.size(), MSG_TRUNC | MSG_DONTWAIT) >= 0) {
            ++taken;
        } else if (errno != EINTR) {
            // Reading the error clears it; the socket stays bound and
            // delivers again once the interface is back.
            if (errno != EAGAIN && errno != EWOULDBLOCK) error_ = errno;
            break;
        }
    }
    return taken;
}

}  // namespace ptpd::linuxptp
