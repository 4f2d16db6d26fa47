// When the engine reads TIME_STATUS_NP: on each message of the tap, again
// after doubling waits while ptp4l has not processed it, never more often
// than the pace, and at a fixed interval without a tap.
#include <gtest/gtest.h>

#include "tools/ptpd_wrapper/linuxptp/sample_read_schedule.h"

namespace {

using namespace std::chrono;
using ptpd::linuxptp::SampleReadSchedule;
using Time = SampleReadSchedule::Clock::time_point;

constexpr microseconds retry{250};
constexpr microseconds chaseBound{7750};
constexpr microseconds pace{2000};
constexpr int burst = 8;

SampleReadSchedule woken() { return SampleReadSchedule::onMessages(retry, chaseBound, pace, burst); }

const Time t0 = Time() + seconds(100);

TEST(SampleReadSchedule, WithoutATapReadsAtItsIntervalWhateverArrives) {
    SampleReadSchedule schedule = SampleReadSchedule::everyInterval(milliseconds(2));
    ASSERT_TRUE(schedule.nextRead());
    schedule.readDone(t0, true);
    schedule.messageArrived(t0 + microseconds(10));
    EXPECT_EQ(schedule.nextRead(), t0 + milliseconds(2));
    schedule.readDone(t0 + milliseconds(2), false);
    EXPECT_EQ(schedule.nextRead(), t0 + milliseconds(4));
    EXPECT_FALSE(schedule.listenFrom());
}

TEST(SampleReadSchedule, ReadsOnAMessageAndRetriesAfterDoublingWaitsUntilTheSyncShowsOrTheBound) {
    struct Step {
        const char* what;
        microseconds at;
        bool message;       // a tap message at this time
        bool read, newSync; // a read at this time and what it showed
        std::optional<microseconds> nextRead;
    };
    const Step steps[] = {
        {"nothing before a message", microseconds(0), false, false, false, std::nullopt},
        {"a message: read at once", microseconds(10), true, false, false, microseconds(10)},
        {"ptp4l not there yet: retry", microseconds(10), false, true, false, microseconds(260)},
        {"shown: done until the next message", microseconds(260), false, true, true, std::nullopt},
        {"next message", microseconds(7800), true, false, false, microseconds(7800)},
        {"a second one before the read", microseconds(7805), true, false, false, microseconds(7800)},
        {"a new Sync answers both", microseconds(7810), false, true, true, std::nullopt},
        {"one more message", microseconds(9000), true, false, false, microseconds(9000)},
        {"not yet", microseconds(9000), false, true, false, microseconds(9250)},
        {"ptp4l behind: a later message", microseconds(9100), true, false, false, microseconds(9250)},
        {"still not", microseconds(9250), false, true, false, microseconds(9750)},
        {"shown", microseconds(9750), false, true, true, std::nullopt},
        {"a message that never shows", microseconds(20000), true, false, false, microseconds(20000)},
        {"not yet", microseconds(20000), false, true, false, microseconds(20250)},
        {"retry 1", microseconds(20250), false, true, false, microseconds(20750)},
        {"retry 2", microseconds(20750), false, true, false, microseconds(21750)},
        {"retry 3", microseconds(21750), false, true, false, microseconds(23750)},
        {"retry 4: the next is the bound", microseconds(23750), false, true, false, microseconds(27750)},
        {"retry at the bound: given up", microseconds(27750), false, true, false, std::nullopt},
        {"the next message starts afresh", microseconds(30000), true, false, false, microseconds(30000)},
        {"a quarter millisecond again", microseconds(30000), false, true, false, microseconds(30250)},
    };
    SampleReadSchedule schedule = woken();
    for (const Step& step : steps) {
        if (step.message) schedule.messageArrived(t0 + step.at);
        if (step.read) schedule.readDone(t0 + step.at, step.newSync);
        std::optional<Time> expected;
        if (step.nextRead) expected = t0 + *step.nextRead;
        EXPECT_EQ(schedule.nextRead(), expected) << step.what;
    }
}

// Messages every 10 us for a second, each read when due and showing nothing
// new (forged messages): no more reads than the pace allows, and no more
// wake-ups for messages than reads.
TEST(SampleReadSchedule, AFloodOfMessagesCostsNoMoreReadsThanThePace) {
    SampleReadSchedule schedule = woken();
    int reads = 0;
    int messagesTaken = 0;
    for (int i = 0; i < 100000; ++i) {
        Time now = t0 + microseconds(10 * i);
        std::optional<Time> from = schedule.listenFrom();
        if (from && now >= *from) {
            schedule.messageArrived(now);
            ++messagesTaken;
        }
        std::optional<Time> due = schedule.nextRead();
        if (due && now >= *due) {
            schedule.readDone(now, false);
            ++reads;
        }
    }
    EXPECT_LE(reads, 500 + burst);
    EXPECT_GE(reads, 400) << "the flood starved the reads";
    EXPECT_LE(messagesTaken, reads + burst + 2);
}

// A flood keeps a message awaited for good: every read shows nothing new,
// and the next read is never further off than the bound.
TEST(SampleReadSchedule, MessagesThatNeverShowKeepTheRetriesWithinTheBound) {
    SampleReadSchedule schedule = woken();
    Time now = t0;
    for (int round = 0; round < 200; ++round) {
        schedule.messageArrived(now);
        std::optional<Time> next = schedule.nextRead();
        ASSERT_TRUE(next) << "round " << round;
        ASSERT_LE(*next - now, chaseBound) << "round " << round;
        now = std::max(now, *next);
        schedule.readDone(now, false);
        now += microseconds(100);
    }
}

}  // namespace
