// Which TIME_STATUS_NP readings become samples: a recorded reading, changed
// step by step as ptp4l changes it from Sync to Sync.
#include <gtest/gtest.h>

#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"
#include "tools/ptpd_wrapper/linuxptp/sample_tracker.h"

namespace {

using namespace ptpd::linuxptp;

// Decodes a recorded management reply, then alters single fields of it and offers the result to a
// SampleTracker. The first test runs a table through one tracker and checks which rows yield a
// sample; the second checks the timestamps computed from the recording and when a Sync counts as
// new.
TimeStatus recordedTimeStatus() {
    std::vector<uint8_t> bytes = linuxptptest::loadFixture("time_status_np.hex");
    return decodeTimeStatus(decodeManagementReply(bytes.data(), bytes.size()).data);
}

struct Reading {
    const char* what;
    int grandmaster;  // 0: none present; otherwise the last byte of its identity
    int64_t ingressNs;
    int64_t masterOffsetNs;
    bool pathDelayKnown;
    // Whether offer must return a sample for this row.
    bool relayed;
};

TEST(SampleTracker, RelaysEachMeasurementOnceAndNoPlaceholder) {
    const Reading readings[] = {
        {"ptp4l started, no grandmaster", 0, 0, 0, false, false},
        {"grandmaster A selected", 1, 1000, 0, false, false},
        {"Sync without a path delay: offset left at 0", 1, 2000, 0, false, false},
        {"path delay known, offset not yet computed", 1, 3000, 0, true, false},
        {"first measurement", 1, 4000, -500000, true, true},
        {"the same Sync read again", 1, 4000, -500000, true, false},
        {"a measurement equal to the one before", 1, 5000, -500000, false, true},
        {"next measurement", 1, 6000, -499000, false, true},
        {"grandmaster B: A's last offset kept", 2, 7000, -499000, true, false},
        {"B's Sync before a path delay to B", 2, 8000, -499000, true, false},
        {"first measurement against B", 2, 9000, 1200, true, true},
        {"grandmaster gone", 0, 10000, 1200, true, false},
        {"B back: offset from before the loss", 2, 11000, 1200, true, false},
        {"measurement against B again", 2, 12000, 1300, true, true},
    };
    // One tracker serves the whole table, so each row is judged against those before it. Ingress
    // 5000 repeats the offset of 4000 and is still relayed, but after the change to grandmaster B
    // the old offset -499000 is refused at 7000 and 8000 until 1200 replaces it at 9000.
    SampleTracker tracker;
    TimeStatus time = recordedTimeStatus();
    for (const Reading& reading : readings) {
        SCOPED_TRACE(reading.what);
        time.gmPresent = reading.grandmaster != 0;
        // A and B differ only in this last byte; the other seven stay as recorded.
        time.grandmasterIdentity[7] = static_cast<uint8_t>(reading.grandmaster);
        time.ingressTimeNs = reading.ingressNs;
        time.masterOffsetNs = reading.masterOffsetNs;
        std::optional<ptpd::OffsetSample> sample = tracker.offer(time, reading.pathDelayKnown);
        ASSERT_EQ(sample.has_value(), reading.relayed);
        if (!sample) continue;
        // The first measurement has ingress 4000 and offset -500000, so trNanos must be 4000 +
        // 500000 = 504000.
        EXPECT_EQ(sample->tkNanos, reading.ingressNs);
        EXPECT_EQ(sample->tkNanos - sample->trNanos, reading.masterOffsetNs)
            << "tkNanos - trNanos is ptp4l's master offset";
        EXPECT_FALSE(tracker.awaitingMeasurement());
    }
}

TEST(SampleTracker, RecordedReadingGivesIngressAndIngressMinusOffset) {
    SampleTracker tracker;
    TimeStatus time = recordedTimeStatus();
    ASSERT_EQ(time.masterOffsetNs, -325);
    EXPECT_FALSE(tracker.offer(time, true)) << "the grandmaster is new to the tracker";
    EXPECT_TRUE(tracker.awaitingMeasurement());
    time.ingressTimeNs += 62'500'000;
    // The offset has to move as well as the ingress time: as the table shows, one unchanged since
    // the grandmaster appeared is not taken as a measurement.
    time.masterOffsetNs = -330;
    // Asked before offer, because offering the reading makes its Sync a known one, as the last
    // check shows.
    EXPECT_TRUE(tracker.isNewSync(time));
    auto sample = tracker.offer(time, true);
    ASSERT_TRUE(sample);
    // The local clock is 330 ns behind the master: the master's clock read
    // 330 ns more than ours at the Sync's arrival.
    EXPECT_EQ(sample->tkNanos, 0x18f39d165d03fb5fLL + 62'500'000);
    EXPECT_EQ(sample->trNanos, sample->tkNanos + 330);
    EXPECT_FALSE(tracker.isNewSync(time));
}

}  // namespace
