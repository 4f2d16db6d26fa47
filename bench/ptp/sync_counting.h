// Counting a slave's deliveries against the master's Syncs by sequenceId:
// the Syncs a capture saw in a window, the measurements of ours paired with
// them by ingress stamp, and the missed, repeated and unexplained ones.
#ifndef MARLET_BENCH_PTP_SYNC_COUNTING_H
#define MARLET_BENCH_PTP_SYNC_COUNTING_H

#include <cstdint>
#include <string>
#include <vector>

#include "bench/host/bench_host.h"
#include "bench/ptp/monitor_listener.h"
#include "bench/ptp/sync_capture.h"

namespace bench {

// The master's Syncs the capture saw with an ingress in [from, to)
// (CLOCK_MONOTONIC), in order, and how many the sequenceIds say it sent.
struct MasterSyncs {
    std::vector<CapturedSync> seen;
    size_t sent = 0;  // by sequenceId: the span from the first to the last
};
MasterSyncs masterSyncsIn(const std::vector<CapturedSync>& captured, int64_t from, int64_t to,
                          int64_t realtimeAhead);

// Sequence counts of one slave against the master's Syncs of its window.
struct Completeness {
    size_t sent = 0;        // by the master, by sequenceId
    size_t captured = 0;    // of them seen on the interface
    size_t received = 0;    // distinct sequenceIds the slave delivered
    size_t missed = 0;      // captured Syncs the slave did not deliver
    size_t duplicates = 0;  // deliveries of a sequenceId already delivered
    size_t unmatched = 0;   // deliveries no captured Sync of the window explains

    Completeness& operator+=(const Completeness& other);
};
Completeness completenessOf(const MasterSyncs& master, const std::vector<uint16_t>& delivered,
                            size_t unmatched);
// "R of S sent (C captured), M missed, D twice, U unmatched".
std::string countsText(const Completeness& counts);

// Relayed measurements paired with the master's Syncs: the nearest captured
// stamp to tkNanos within a quarter interval (at most 1 ms).
struct Matched {
    std::vector<uint16_t> delivered;
    size_t unmatched = 0;
    size_t exact = 0;  // tkNanos equal to the capture's stamp
};
Matched matchRelayed(const std::vector<RelayedMeasurement>& relayed, const MasterSyncs& master,
                     int64_t intervalNanoseconds);

// The sequenceIds of the listener's Sync records.
std::vector<uint16_t> syncSequenceIds(const std::vector<MonitorRecord>& records);

// The bare slave's lock: the monotonic stamp of its first Sync after its
// first Delay_Resp (the first Sync it has a path delay for), or -1.
int64_t firstLockedSync(const std::vector<MonitorRecord>& records);

}  // namespace bench

#endif
