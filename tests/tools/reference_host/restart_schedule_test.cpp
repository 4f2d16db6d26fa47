// When the reference host starts a failed instance again, and when it
// gives up.
#include <gtest/gtest.h>

#include <vector>

#include "tools/reference_host/instance_restarts.h"

namespace {

using refhost::RestartSchedule;
using namespace std::chrono_literals;
using Clock = RestartSchedule::Clock;

// Failures whose daemons ran for `ran` each, every one restarted after the
// delay the schedule gave: the delays in `unit`, -1 for giving up.
std::vector<long> delays(const std::vector<Clock::duration>& runs,
                         const refhost::RestartPolicy& policy = {},
                         std::chrono::microseconds unit = 1s) {
    RestartSchedule schedule(policy);
    Clock::time_point now{};
    Clock::time_point started = now;
    std::vector<long> result;
    for (const Clock::duration ran : runs) {
        now = started + ran;
        const RestartSchedule::Decision decision = schedule.onFailure(started, now);
        if (decision.giveUp) {
            result.push_back(-1);
            continue;
        }
        result.push_back(static_cast<long>(decision.delay / unit));
        now += decision.delay;
        schedule.onRestart(now);
        started = now;
    }
    return result;
}

TEST(RestartSchedule, BackoffDoublesFromOneSecondToThirty) {
    // Daemons that fail at once; the restarts are spread beyond the limit's
    // window by a long first run, then by the delays themselves.
    RestartSchedule schedule;
    Clock::time_point now{};
    std::vector<long> seen;
    for (int i = 0; i < 8; ++i) {
        const auto decision = schedule.onFailure(now, now);
        ASSERT_FALSE(decision.giveUp) << i;
        seen.push_back(static_cast<long>(decision.delay / 1s));
        now += 301s;  // outside the window: only the backoff counts
        schedule.onRestart(now);
    }
    EXPECT_EQ(seen, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
}

TEST(RestartSchedule, GivesUpAfterFiveRestartsWithinFiveMinutes) {
    const struct {
        const char* name;
        std::vector<Clock::duration> runs;
        std::vector<long> expected;
    } cases[] = {
        {"exits at once", {0s, 0s, 0s, 0s, 0s, 0s}, {1, 2, 4, 8, 16, -1}},
        {"fails after 10 s", {10s, 10s, 10s, 10s, 10s, 10s}, {1, 2, 4, 8, 16, -1}},
        // A run longer than 30 s resets the backoff; five restarts spread
        // over more than 300 s never reach the limit.
        {"fails after 31 s", {31s, 31s, 31s, 31s, 31s, 31s}, {1, 1, 1, 1, 1, -1}},
        {"fails after 70 s", {70s, 70s, 70s, 70s, 70s, 70s, 70s}, {1, 1, 1, 1, 1, 1, 1}},
        {"long run between", {0s, 0s, 0s, 40s, 0s}, {1, 2, 4, 1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(delays(c.runs), c.expected) << c.name;
}

// The policy's own values, down to fractions of a second: the delays in
// milliseconds.
TEST(RestartSchedule, FollowsAPolicyOfItsOwn) {
    const refhost::RestartPolicy fast{0.1, 0.35, 3, 2.0};
    const refhost::RestartPolicy slow{5.0, 60.0, 2, 3600.0};
    const struct {
        const char* name;
        refhost::RestartPolicy policy;
        std::vector<Clock::duration> runs;
        std::vector<long> expected;
    } cases[] = {
        {"doubling stops at the longest", fast, {0s, 0s, 0s, 0s}, {100, 200, 350, -1}},
        // A run longer than 0.35 s starts the doubling anew; restarts more
        // than 2 s apart leave the limit's window.
        {"long runs", fast, {400ms, 400ms, 400ms, 400ms}, {100, 100, 100, -1}},
        {"spread beyond the window", fast, {1s, 1s, 1s, 1s, 1s}, {100, 100, 100, 100, 100}},
        {"slow", slow, {0s, 0s, 0s}, {5000, 10000, -1}},
        {"one restart only", {1.0, 30.0, 1, 300.0}, {0s, 0s}, {1000, -1}},
    };
    for (const auto& c : cases) EXPECT_EQ(delays(c.runs, c.policy, 1ms), c.expected) << c.name;
}

}  // namespace
