// The records come as PTP signaling messages (header, targetPortIdentity)
// with one TLV: sourcePortIdentity, then records in network byte order.
#include "bench/ptp/monitor_listener.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "bench/harness/monotonic_clock.h"
#include "bench/harness/thread_clock.h"

namespace bench {
namespace {

const uint16_t syncTimingTlv = 0x8004;            // SLAVE_RX_SYNC_TIMING_DATA
const uint16_t delayTimingTlv = 0x7f00;           // SLAVE_DELAY_TIMING_DATA_NP
const size_t tlvOffset = 34 + 10;                 // header, targetPortIdentity
const size_t recordsOffset = tlvOffset + 4 + 10;  // type, length, sourcePortIdentity
// sequenceId, t1, correction, scaledCumulativeRateOffset, t2
const size_t syncRecordSize = 2 + 10 + 8 + 4 + 10;
// sequenceId, t3, correction, t4
const size_t delayRecordSize = 2 + 10 + 8 + 10;

uint64_t bigEndian(const unsigned char* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// A PTP Timestamp: 48-bit seconds, 32-bit nanoseconds.
int64_t timestampAt(const unsigned char* bytes) {
    return static_cast<int64_t>(bigEndian(bytes, 6)) * 1000000000 +
           static_cast<int64_t>(bigEndian(bytes + 6, 4));
}

}  // namespace

bool parseMonitorMessage(const unsigned char* message, size_t size, int64_t receivedAt,
                         std::vector<MonitorRecord>* records) {
    if (size < recordsOffset || (message[0] & 0x0f) != 0x0c) return false;
    const uint16_t type = static_cast<uint16_t>(bigEndian(message + tlvOffset, 2));
    const bool sync = type == syncTimingTlv;
    if (!sync && type != delayTimingTlv) return false;
    const size_t recordSize = sync ? syncRecordSize : delayRecordSize;
    // t2 follows t1, correction and the rate offset; t4 follows t3 and correction.
    const size_t ingressAt = sync ? 2 + 10 + 8 + 4 : 2 + 10 + 8;
    // The TLV's length bounds the records as much as the datagram does.
    const size_t end =
        std::min(size, tlvOffset + 4 + static_cast<size_t>(bigEndian(message + tlvOffset + 2, 2)));
    for (size_t at = recordsOffset; at + recordSize <= end; at += recordSize) {
        records->push_back({sync, static_cast<uint16_t>(bigEndian(message + at, 2)),
                            timestampAt(message + at + ingressAt), receivedAt});
    }
    return true;
}

MonitorListener::MonitorListener(const std::string& path) : path_(path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("monitor path too long");
    std::strcpy(address.sun_path, path.c_str());
    unlink(path.c_str());
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (socket_ >= 0) close(socket_);
        throw std::runtime_error("cannot bind the monitor listener at " + path);
    }
    reader_ = std::thread([this] { read(); });
    while (!clockKnown_) std::this_thread::yield();
}

MonitorListener::~MonitorListener() {
    stopping_ = true;
    // A datagram of our own wakes the reader, which blocks in recv: a
    // time-out there would add wake-ups to the floor it measures.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    const int waker = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const char wake = 0;
    sendto(waker, &wake, 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(waker);
    reader_.join();
    close(socket_);
    unlink(path_.c_str());
}

std::vector<MonitorRecord> MonitorListener::records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

int64_t MonitorListener::cpuNanoseconds() { return cpuNanosecondsOfClock(clock_); }

void MonitorListener::read() {
    clock_ = currentThreadCpuClock();
    clockKnown_ = true;
    unsigned char message[1500];
    while (!stopping_) {
        const ssize_t got = recv(socket_, message, sizeof message, 0);
        if (got <= 0) continue;
        const int64_t now = monotonicNanoseconds();
        std::lock_guard<std::mutex> lock(mutex_);
        if (!parseMonitorMessage(message, static_cast<size_t>(got), now, &records_)) ++unknown_;
    }
}

}  // namespace bench
