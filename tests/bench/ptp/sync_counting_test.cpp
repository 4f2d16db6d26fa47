// Counting deliveries against the master's Syncs by sequenceId, pairing
// relayed measurements with captured Syncs, and reading monitor messages.
#include "bench/ptp/sync_counting.h"

#include <gtest/gtest.h>

#include <vector>

#include "bench/ptp/monitor_listener.h"

namespace bench {
namespace {

const int64_t interval = 7812500;  // 128/s

std::vector<CapturedSync> capturedRun(uint16_t first, size_t count, int64_t start) {
    std::vector<CapturedSync> syncs;
    for (size_t i = 0; i < count; ++i) {
        syncs.push_back(
            {static_cast<uint16_t>(first + i), start + static_cast<int64_t>(i) * interval});
    }
    return syncs;
}

TEST(SyncCounting, TheWindowCountsSentSyncsBySequenceAcrossTheWrap) {
    // 65530 .. 65535, 0 .. 3 with 65533 lost before the capture saw it.
    std::vector<CapturedSync> syncs = capturedRun(65530, 10, 1000);
    syncs.erase(syncs.begin() + 3);
    const MasterSyncs all = masterSyncsIn(syncs, 0, 1000000000, 0);
    EXPECT_EQ(all.seen.size(), 9u);
    EXPECT_EQ(all.sent, 10u);
    // The window is on CLOCK_MONOTONIC: the stamps less realtimeAhead.
    const MasterSyncs later = masterSyncsIn(syncs, 1000 + 5 * interval - 500, 1000000000, 500);
    ASSERT_EQ(later.seen.size(), 5u);
    EXPECT_EQ(later.seen.front().sequenceId, 65535);
}

TEST(SyncCounting, DeliveriesAreCountedOncePerSequenceId) {
    struct Case {
        const char* name;
        std::vector<uint16_t> delivered;
        size_t received, missed, duplicates;
    };
    const Case cases[] = {
        {"every one", {10, 11, 12, 13}, 4, 0, 0},
        {"one missed", {10, 12, 13}, 3, 1, 0},
        {"one twice", {10, 11, 11, 12, 13}, 4, 0, 1},
        {"outside the window ignored", {9, 10, 11, 12, 13, 14}, 4, 0, 0},
        {"none", {}, 0, 4, 0},
    };
    const MasterSyncs master = masterSyncsIn(capturedRun(10, 4, 0), 0, 1000000000, 0);
    for (const Case& c : cases) {
        const Completeness counts = completenessOf(master, c.delivered, 2);
        EXPECT_EQ(counts.sent, 4u) << c.name;
        EXPECT_EQ(counts.received, c.received) << c.name;
        EXPECT_EQ(counts.missed, c.missed) << c.name;
        EXPECT_EQ(counts.duplicates, c.duplicates) << c.name;
        EXPECT_EQ(counts.unmatched, 2u) << c.name;
    }
}

TEST(SyncCounting, RelayedMeasurementsPairWithTheNearestStampWithinTolerance) {
    const MasterSyncs master = masterSyncsIn(capturedRun(100, 3, 0), 0, 1000000000, 0);
    const std::vector<RelayedMeasurement> relayed = {
        {0, 0, 0, nullptr},                       // exact: 100
        {0, interval + 900000, 0, nullptr},       // 0.9 ms late: 101
        {0, 2 * interval - 1100000, 0, nullptr},  // 1.1 ms early: beyond 1 ms
        {0, 2 * interval, 0, nullptr},            // exact: 102
    };
    const Matched matched = matchRelayed(relayed, master, interval);
    EXPECT_EQ(matched.delivered, (std::vector<uint16_t>{100, 101, 102}));
    EXPECT_EQ(matched.unmatched, 1u);
    EXPECT_EQ(matched.exact, 2u);
}

TEST(SyncCounting, TheBareSlaveLocksAtItsFirstSyncAfterADelayRecord) {
    const std::vector<MonitorRecord> records = {
        {true, 1, 0, 10}, {true, 2, 0, 20}, {false, 7, 0, 25}, {true, 3, 0, 30}, {true, 4, 0, 40}};
    EXPECT_EQ(firstLockedSync(records), 30);
    EXPECT_EQ(firstLockedSync({records[0], records[1]}), -1);
    EXPECT_EQ(syncSequenceIds(records), (std::vector<uint16_t>{1, 2, 3, 4}));
}

// A signaling message as ptp4l's monitor sends it: header, target port,
// TLV (type, length, source port) and one record.
std::vector<unsigned char> monitorMessage(uint16_t type, size_t recordSize, uint16_t sequenceId,
                                          size_t ingressAt) {
    std::vector<unsigned char> message(34 + 10 + 4 + 10 + recordSize, 0);
    message[0] = 0x0c;
    message[44] = static_cast<unsigned char>(type >> 8);
    message[45] = static_cast<unsigned char>(type);
    const size_t length = 10 + recordSize;
    message[46] = static_cast<unsigned char>(length >> 8);
    message[47] = static_cast<unsigned char>(length);
    unsigned char* record = &message[58];
    record[0] = static_cast<unsigned char>(sequenceId >> 8);
    record[1] = static_cast<unsigned char>(sequenceId);
    record[ingressAt + 5] = 3;     // 3 s
    record[ingressAt + 9] = 0x2a;  // 42 ns
    return message;
}

TEST(MonitorMessage, SyncAndDelayRecordsAreRead) {
    struct Case {
        uint16_t type;
        size_t recordSize, ingressAt;
        bool sync;
    };
    for (const Case& c : {Case{0x8004, 34, 24, true}, Case{0x7f00, 30, 20, false}}) {
        const std::vector<unsigned char> message =
            monitorMessage(c.type, c.recordSize, 0x1234, c.ingressAt);
        std::vector<MonitorRecord> records;
        ASSERT_TRUE(parseMonitorMessage(message.data(), message.size(), 77, &records)) << c.type;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].sync, c.sync);
        EXPECT_EQ(records[0].sequenceId, 0x1234);
        EXPECT_EQ(records[0].ingress, 3000000042);
        EXPECT_EQ(records[0].receivedAt, 77);
    }
}

TEST(MonitorMessage, OtherMessagesAreRefused) {
    std::vector<unsigned char> other = monitorMessage(0x0001, 34, 1, 24);
    std::vector<MonitorRecord> records;
    EXPECT_FALSE(parseMonitorMessage(other.data(), other.size(), 0, &records));
    std::vector<unsigned char> notSignaling = monitorMessage(0x8004, 34, 1, 24);
    notSignaling[0] = 0x0d;
    EXPECT_FALSE(parseMonitorMessage(notSignaling.data(), notSignaling.size(), 0, &records));
    EXPECT_FALSE(parseMonitorMessage(notSignaling.data(), 20, 0, &records));
    EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace bench
