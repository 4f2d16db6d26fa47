// The master's Syncs as they reach the slave's interface: a packet socket
// on that interface keeps the sequenceId and the kernel's receive stamp of
// every Sync (UDP to the event port, messageType 0).  It counts what the
// master sent by sequenceId, for the bare slave and for ours alike, and
// pairs a relayed measurement with its Sync by the ingress stamp, which
// with software stamps is the same kernel stamp ptp4l reads.
#ifndef MARLET_BENCH_PTP_SYNC_CAPTURE_H
#define MARLET_BENCH_PTP_SYNC_CAPTURE_H

#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct CapturedSync {
    uint16_t sequenceId = 0;
    int64_t stamp = 0;  // CLOCK_REALTIME of the kernel's receive stamp
};

class SyncCapture {
public:
    // Opens the socket in the calling thread's network namespace; throws
    // std::runtime_error when it cannot.
    explicit SyncCapture(const std::string& interface);
    ~SyncCapture();
    SyncCapture(const SyncCapture&) = delete;
    SyncCapture& operator=(const SyncCapture&) = delete;

    std::vector<CapturedSync> syncs();
    // CPU time of the capturing thread so far: the host process's figure
    // leaves it out.
    int64_t cpuNanoseconds();
    // Packets the kernel dropped before the capture read them.
    uint64_t dropped();

private:
    void read();

    int socket_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> clockKnown_{false};
    std::atomic<uint64_t> dropped_{0};
    clockid_t clock_ = CLOCK_THREAD_CPUTIME_ID;
    std::mutex mutex_;
    std::vector<CapturedSync> syncs_;
    std::thread reader_;
};

}  // namespace bench

#endif
