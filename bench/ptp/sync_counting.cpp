// Sequence counting for the ptp group.
#include "bench/ptp/sync_counting.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace bench {
namespace {

// Turns captured Syncs and slave deliveries into counts by sequenceId. masterSyncsIn cuts the
// capture to a window, and completenessOf compares that window with a list of delivered ids. The
// list comes from syncSequenceIds where records carry the ids, or from matchRelayed, which
// recovers them from ingress stamps through syncOf.
const int64_t millisecond = 1000000;

// The captured Sync whose stamp is nearest tkNanos, within tolerance.
const CapturedSync* syncOf(const std::vector<CapturedSync>& syncs, int64_t tkNanos,
                           int64_t tolerance) {
    // The binary search needs ascending stamps. Only the first stamp at or after tkNanos and the
    // one before it can be nearest.
    auto after = std::lower_bound(syncs.begin(), syncs.end(), tkNanos,
                                  [](const CapturedSync& s, int64_t t) { return s.stamp < t; });
    const CapturedSync* best = nullptr;
    if (after != syncs.end()) best = &*after;
    if (after != syncs.begin()) {
        const CapturedSync* before = &*(after - 1);
        // The strict comparison gives a tie to the later Sync: with stamps 100 and 200, a tkNanos
        // of 150 picks 200.
        if (best == nullptr || tkNanos - before->stamp < best->stamp - tkNanos) best = before;
    }
    if (best == nullptr || std::llabs(best->stamp - tkNanos) > tolerance) return nullptr;
    return best;
}

}  // namespace

MasterSyncs masterSyncsIn(const std::vector<CapturedSync>& captured, int64_t from, int64_t to,
                          int64_t realtimeAhead) {
    MasterSyncs result;
    for (const CapturedSync& sync : captured) {
        // Stamps are CLOCK_REALTIME and the window is monotonic, so the offset comes off first.
        const int64_t ingress = sync.stamp - realtimeAhead;
        if (ingress >= from && ingress < to) result.seen.push_back(sync);
    }
    if (result.seen.empty()) return result;
    // The first Sync counts as one and each step adds the id difference: ids 65534, 65535, 1 give
    // 1 + 1 + 2 = 4 sent with 3 captured. Losses before the first or after the last captured Sync
    // stay invisible.
    result.sent = 1;
    for (size_t i = 1; i < result.seen.size(); ++i) {
        // sequenceIds wrap at 2^16; a window holds far fewer Syncs.
        result.sent +=
            static_cast<uint16_t>(result.seen[i].sequenceId - result.seen[i - 1].sequenceId);
    }
    return result;
}

Completeness& Completeness::operator+=(const Completeness& other) {
    sent += other.sent;
    captured += other.captured;
    received += other.received;
    missed += other.missed;
    duplicates += other.duplicates;
    unmatched += other.unmatched;
    return *this;
}

Completeness completenessOf(const MasterSyncs& master, const std::vector<uint16_t>& delivered,
                            size_t unmatched) {
    Completeness result;
    result.sent = master.sent;
    result.captured = master.seen.size();
    result.unmatched = unmatched;
    std::map<uint16_t, int> times;
    // Seeding with zero lets an id never delivered show up as missed. With 5, 6, 7 captured and 5,
    // 5, 7, 9 delivered, two are received, one missed and one duplicate; 9 is skipped here, as
    // unmatched comes from the caller.
    for (const CapturedSync& sync : master.seen) times[sync.sequenceId] = 0;
    for (uint16_t id : delivered) {
        auto found = times.find(id);
        if (found == times.end()) continue;
        if (found->second++ > 0) ++result.duplicates;
    }
    for (const auto& [id, count] : times) {
        if (count == 0) {
            ++result.missed;
        } else {
            ++result.received;
        }
    }
    return result;
}

std::string countsText(const Completeness& c) {
    return std::to_string(c.received) + " of " + std::to_string(c.sent) + " sent (" +
           std::to_string(c.captured) + " captured), " + std::to_string(c.missed) + " missed, " +
           std::to_string(c.duplicates) + " twice, " + std::to_string(c.unmatched) + " unmatched";
}

Matched matchRelayed(const std::vector<RelayedMeasurement>& relayed, const MasterSyncs& master,
                     int64_t intervalNanoseconds) {
    Matched result;
    // A 2 ms interval gives 500 us; from 4 ms upwards the 1 ms cap holds.
    const int64_t tolerance = std::min(intervalNanoseconds / 4, millisecond);
    for (const RelayedMeasurement& m : relayed) {
        const CapturedSync* sync = syncOf(master.seen, m.tkNanos, tolerance);
        if (sync == nullptr) {
            ++result.unmatched;
            continue;
        }
        // Two measurements nearest the same Sync both add its id, so completenessOf counts the
        // second as a duplicate.
        result.delivered.push_back(sync->sequenceId);
        if (sync->stamp == m.tkNanos) ++result.exact;
    }
    return result;
}

std::vector<uint16_t> syncSequenceIds(const std::vector<MonitorRecord>& records) {
    std::vector<uint16_t> ids;
    for (const MonitorRecord& record : records) {
        if (record.sync) ids.push_back(record.sequenceId);
    }
    return ids;
}

int64_t firstLockedSync(const std::vector<MonitorRecord>& records) {
    bool delayed = false;
    for (const MonitorRecord& record : records) {
        if (!record.sync) delayed = true;
        if (record.sync && delayed) return record.receivedAt;
    }
    return -1;
}

}  // namespace bench
