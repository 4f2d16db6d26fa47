// A minimal listener of ptp4l's slave event monitor: a Unix datagram
// socket at a path ptp4l is told (slave_event_monitor) and one thread that
// reads each signaling message and keeps its records, nothing more.  It is
// the floor of what taking every measurement from ptp4l's push costs.
#ifndef MARLET_BENCH_PTP_MONITOR_LISTENER_H
#define MARLET_BENCH_PTP_MONITOR_LISTENER_H

#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct MonitorRecord {
    bool sync = false;  // SLAVE_RX_SYNC_TIMING_DATA; else a delay record
    uint16_t sequenceId = 0;
    int64_t ingress = 0;     // t2 (Sync) or t4 (Delay_Resp), ptp4l's time scale
    int64_t receivedAt = 0;  // CLOCK_MONOTONIC when the listener read it
};

// The records of one datagram from ptp4l's monitor, appended to records,
// each stamped receivedAt; false when it is not a monitor message.
bool parseMonitorMessage(const unsigned char* message, size_t size, int64_t receivedAt,
                         std::vector<MonitorRecord>* records);

class MonitorListener {
public:
    // Binds path (removing a stale socket first); throws std::runtime_error.
    explicit MonitorListener(const std::string& path);
    ~MonitorListener();
    MonitorListener(const MonitorListener&) = delete;
    MonitorListener& operator=(const MonitorListener&) = delete;

    const std::string& path() const { return path_; }
    std::vector<MonitorRecord> records();
    // CPU time of the reading thread so far.
    int64_t cpuNanoseconds();
    // Datagrams that were not monitor records.
    uint64_t unknown() const { return unknown_; }

private:
    void read();

    std::string path_;
    int socket_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> unknown_{0};
    std::atomic<bool> clockKnown_{false};
    clockid_t clock_ = CLOCK_THREAD_CPUTIME_ID;
    std::mutex mutex_;
    std::vector<MonitorRecord> records_;
    std::thread reader_;
};

}  // namespace bench

#endif
