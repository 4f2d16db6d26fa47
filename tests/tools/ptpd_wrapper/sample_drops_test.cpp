// The host link's count of samples the host never got, and the pace of the
// line that says so, against an injected clock.
#include "tools/ptpd_wrapper/sample_drops.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ptpd::SampleDrops;
using Cause = SampleDrops::Cause;

std::string lineOf(int total, int beyond, int unreachable) {
    return "ptpd_wrapper: " + std::to_string(total) +
           " sample(s) not delivered to the host so far (" + std::to_string(beyond) +
           " beyond the mailbox's 64, " + std::to_string(unreachable) +
           " while the host was unreachable)";
}

TEST(SampleDrops, SaysTheFirstAtOnceThenTheGrownTotalAtMostEveryTenSeconds) {
    const struct Step {
        std::chrono::milliseconds at;
        int beyondMailbox;  // samples dropped at this moment, by cause
        int whileUnreachable;
        std::optional<std::string> line;  // what is to be printed then
    } steps[] = {
        {0ms, 0, 0, std::nullopt},  // nothing dropped, nothing said
        {1000ms, 1, 0, lineOf(1, 1, 0)},
        {1001ms, 59, 0, std::nullopt},  // a burst: the rest waits
        {10999ms, 0, 2, std::nullopt},
        {11000ms, 0, 0, lineOf(62, 60, 2)},  // said when due, with no new drop
        {25000ms, 0, 0, std::nullopt},       // nothing new
        {30000ms, 1, 0, lineOf(63, 61, 2)},  // long after the last line: at once
        {39999ms, 1, 0, std::nullopt},
        {41000ms, 0, 0, lineOf(64, 62, 2)},
    };
    const SampleDrops::Clock::time_point start{1h};
    SampleDrops drops(64);
    for (const Step& step : steps) {
        const auto now = start + step.at;
        if (step.beyondMailbox > 0) drops.count(Cause::mailboxFull, step.beyondMailbox);
        if (step.whileUnreachable > 0) drops.count(Cause::hostUnreachable, step.whileUnreachable);
        EXPECT_EQ(drops.lineDue(now), step.line) << "at " << step.at.count() << " ms";
        EXPECT_EQ(drops.lineDue(now), std::nullopt) << "said twice at " << step.at.count();
    }
    EXPECT_EQ(drops.total(), 64u);
    EXPECT_EQ(drops.nextLine(), std::nullopt);
}

TEST(SampleDrops, TheWakeUpFallsWhenTheGrownTotalIsDue) {
    const SampleDrops::Clock::time_point start{1h};
    SampleDrops drops(64);
    EXPECT_EQ(drops.nextLine(), std::nullopt);
    drops.count(Cause::hostUnreachable, 3);
    EXPECT_LE(*drops.nextLine(), start) << "the first line is due at once";
    ASSERT_TRUE(drops.lineDue(start));
    EXPECT_EQ(drops.nextLine(), std::nullopt);
    drops.count(Cause::mailboxFull);
    EXPECT_EQ(drops.nextLine(), start + 10s);
}

TEST(SampleDrops, TheLastLineSaysWhatIsUnsaidWhateverTheInterval) {
    const SampleDrops::Clock::time_point start{1h};
    SampleDrops drops(64);
    EXPECT_EQ(drops.lastLine(), std::nullopt) << "nothing dropped";
    drops.count(Cause::mailboxFull, 2);
    ASSERT_TRUE(drops.lineDue(start));
    EXPECT_EQ(drops.lastLine(), std::nullopt) << "all said already";
    drops.count(Cause::hostUnreachable, 5);
    EXPECT_EQ(drops.lastLine(), lineOf(7, 2, 5));
    EXPECT_EQ(drops.lastLine(), std::nullopt);
}

}  // namespace
