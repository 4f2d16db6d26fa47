// IPv4 datagrams of the interface, cooked (no link header), each with its
// SO_TIMESTAMPNS stamp.
#include "bench/ptp/sync_capture.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "bench/harness/thread_clock.h"

namespace bench {
namespace {

// Records the PTP Syncs arriving at one interface, each with its sequenceId and the kernel's
// receive stamp. The constructor binds the socket, starts the reader thread and waits until it has
// published its CPU clock, so cpuNanoseconds() works at once. The reader filters packets and
// appends under the mutex that syncs() takes to copy them.
const uint16_t eventPort = 319;
const int receiveBuffer = 4 << 20;

// The Sync's sequenceId, when the datagram is one.
bool syncSequenceOf(const unsigned char* packet, size_t size, uint16_t* sequenceId) {
    if (size < 20 || (packet[0] >> 4) != 4 || packet[9] != 17) return false;
    // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
    const size_t header = static_cast<size_t>(packet[0] & 0x0f) * 4;
    const unsigned char* udp = packet + header;
    // Guards every read below: 8 bytes of UDP header and 34 of PTP header, so 62 in all with a
    // 20-byte IP header.
    if (size < header + 8 + 34) return false;
    if ((udp[2] << 8 | udp[3]) != eventPort) return false;
    const unsigned char* ptp = udp + 8;
    // Message type 0 is Sync; Delay_Req, type 1, uses the same port.
    if ((ptp[0] & 0x0f) != 0) return false;
    *sequenceId = static_cast<uint16_t>(ptp[30] << 8 | ptp[31]);
    return true;
}

}  // namespace

SyncCapture::SyncCapture(const std::string& interface) {
    socket_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (socket_ < 0) throw std::runtime_error("cannot open a packet socket");
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
    const int on = 1;
    // Index 0 means no such interface, and binding to it would capture on all of them.
    if (link.sll_ifindex == 0 ||
        bind(socket_, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0 ||
        setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        close(socket_);
        throw std::runtime_error("cannot capture on " + interface);
    }
    // A larger buffer only makes a drop less likely; dropped() counts any.
    setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer);
    // Started last, because the thread needs the bound socket and a throw with it running would
    // end the process.
    reader_ = std::thread([this] { read(); });
    while (!clockKnown_) std::this_thread::yield();
}

SyncCapture::~SyncCapture() {
    stopping_ = true;
    // The reader notices stopping_ within about 100 ms, its poll time-out. The socket is closed
    // only after it has finished.
    reader_.join();
    close(socket_);
}

std::vector<CapturedSync> SyncCapture::syncs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return syncs_;
}

int64_t SyncCapture::cpuNanoseconds() { return cpuNanosecondsOfClock(clock_); }

uint64_t SyncCapture::dropped() {
    tpacket_stats statistics{};
    socklen_t size = sizeof statistics;
    // The kernel's counters restart at each read.
    if (getsockopt(socket_, SOL_PACKET, PACKET_STATISTICS, &statistics, &size) == 0) {
        dropped_ += statistics.tp_drops;
    }
    return dropped_;
}

void SyncCapture::read() {
    clock_ = currentThreadCpuClock();
    clockKnown_ = true;
    unsigned char packet[2048];
    char control[256];
    while (!stopping_) {
        pollfd ready{socket_, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        iovec data{packet, sizeof packet};
        sockaddr_ll from{};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        // recvmsg overwrites this with the length used, so the message is set up afresh each time.
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(socket_, &message, 0);
        uint16_t sequenceId = 0;
        // A packet socket also sees what the interface sends; only arrivals count.
        if (got <= 0 || from.sll_pkttype == PACKET_OUTGOING ||
            !syncSequenceOf(packet, static_cast<size_t>(got), &sequenceId)) {
            continue;
        }
        // A Sync without a stamp is not kept.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_TIMESTAMPNS) continue;
            const auto* stamp = reinterpret_cast<const timespec*>(CMSG_DATA(c));
            std::lock_guard<std::mutex> lock(mutex_);
            syncs_.push_back(
                {sequenceId, static_cast<int64_t>(stamp->tv_sec) * 1000000000 + stamp->tv_nsec});
        }
    }
}

}  // namespace bench
