// The clock state machine against an injected clock: the states each run
// of observations leads to, the accuracy of holdover, and the reasons.
#include "tools/ptpd_wrapper/base/clock_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using ptpd::ClockState;
using ptpd::ClockStateMachine;
using ptpd::PortView;
using Clock = ClockStateMachine::Clock;

const PortView slave{true, true, true};
const PortView slaveWithoutGrandmaster{true, false, true};
const PortView listening{false, false, true};
const PortView faulty{false, false, false};

// One step of a run: at that time (from the start), the port seen, whether
// the engine answers, whether a measurement was taken, and the state the
// machine must be in after it.
struct Step {
    std::chrono::milliseconds at;
    PortView port;
    bool answers;
    bool measurement;
    ClockState expected;
};

struct ObservationRun {
    const char* name;
    std::chrono::seconds holdover;
    std::chrono::milliseconds syncInterval;
    std::vector<Step> steps;
};

constexpr auto L = ClockState::locked;
constexpr auto H = ClockState::holdover;
constexpr auto F = ClockState::freerun;

// With a 1 s sync interval the age bound is 4.5 s; with 1/8 s, 1.5 s.
const std::vector<ObservationRun> runs = {
    {"never measured stays free running",
     10s,
     1000ms,
     {{0ms, slave, true, false, F}, {5000ms, slave, true, false, F}}},
    {"a measurement on a slave port locks",
     10s,
     1000ms,
     {{0ms, listening, true, false, F}, {1000ms, slave, true, true, L}}},
    {"no grandmaster, no lock", 10s, 1000ms, {{0ms, slaveWithoutGrandmaster, true, true, F}}},
    {"an age within the bound stays locked",
     10s,
     1000ms,
     {{0ms, slave, true, true, L}, {4500ms, slave, true, false, L}}},
    {"an age just over the bound is holdover",
     10s,
     1000ms,
     {{0ms, slave, true, true, L}, {4501ms, slave, true, false, H}}},
    {"the bound is at least 1.5 s at fast sync rates",
     10s,
     125ms,
     {{0ms, slave, true, true, L},
      {1500ms, slave, true, false, L},
      {1501ms, slave, true, false, H}}},
    {"a fresh measurement ends holdover",
     10s,
     1000ms,
     {{0ms, slave, true, true, L},
      {6000ms, slave, true, false, H},
      {7000ms, slave, true, true, L}}},
    {"holdover ends after its limit",
     10s,
     1000ms,
     {{0ms, slave, true, true, L},
      {5000ms, slave, true, false, H},
      {14999ms, slave, true, false, H},
      {15000ms, slave, true, false, F},
      {30000ms, slave, true, false, F}}},
    {"a grandmaster lost is holdover at once",
     2s,
     1000ms,
     {{0ms, slave, true, true, L},
      {1000ms, listening, true, false, H},
      {3000ms, listening, true, false, F}}},
    {"an engine that does not answer is holdover at once",
     10s,
     1000ms,
     {{0ms, slave, true, true, L}, {100ms, slave, false, false, H}, {200ms, slave, true, true, L}}},
    {"holdoverSeconds 0 goes straight to free running",
     0s,
     1000ms,
     {{0ms, slave, true, true, L}, {4501ms, slave, true, false, F}}},
    {"a port that stops running is free running at once",
     10s,
     1000ms,
     {{0ms, slave, true, true, L}, {100ms, faulty, true, false, F}}},
    {"a port that stops running ends holdover",
     10s,
     1000ms,
     {{0ms, slave, true, true, L},
      {100ms, listening, true, false, H},
      {200ms, faulty, true, false, F}}},
    {"holdover is only entered from a lock",
     10s,
     1000ms,
     {{0ms, slave, true, true, L},
      {100ms, faulty, true, false, F},
      {200ms, listening, true, false, F},
      {5000ms, slave, true, false, F}}},
    {"a lock after holdover ended is a lock again",
     1s,
     1000ms,
     {{0ms, slave, true, true, L},
      {5000ms, slave, true, false, H},
      {6000ms, slave, true, false, F},
      {6100ms, slave, true, true, L}}},
};

TEST(ClockStateMachine, FollowsEachRunOfObservations) {
    for (const ObservationRun& run : runs) {
        const Clock::time_point start{};
        ClockStateMachine machine(run.holdover, run.syncInterval, "ptp4l");
        for (size_t i = 0; i < run.steps.size(); ++i) {
            const Step& step = run.steps[i];
            machine.observePort(step.port);
            machine.engineAnswers(step.answers);
            if (step.measurement) machine.measured(start + step.at);
            machine.update(start + step.at);
            EXPECT_EQ(machine.state(), step.expected) << run.name << ", step " << i;
        }
    }
}

TEST(ClockStateMachine, UpdateSaysWhenTheStateChanged) {
    const Clock::time_point start{};
    ClockStateMachine machine(10s, 1s, "ptp4l");
    machine.observePort(slave);
    machine.measured(start);
    EXPECT_TRUE(machine.update(start));
    EXPECT_FALSE(machine.update(start + 1s));
    EXPECT_TRUE(machine.update(start + 5s));
    EXPECT_FALSE(machine.update(start + 6s));
}

TEST(ClockStateMachine, AgeAndFreshnessFollowTheLastMeasurement) {
    const Clock::time_point start{};
    ClockStateMachine machine(10s, 1s, "ptp4l");
    EXPECT_FALSE(machine.age(start));
    machine.measured(start + 2s);
    machine.measured(start + 1s);  // an older one does not move it back
    EXPECT_EQ(*machine.age(start + 3s), 1s);
    EXPECT_EQ(machine.ageBound(), 4500ms);
    EXPECT_TRUE(machine.fresh(start, start + 4500ms));
    EXPECT_FALSE(machine.fresh(start, start + 4501ms));
}

TEST(ClockStateMachine, ReasonsBeginWithTheStateWord) {
    const Clock::time_point start{};
    ClockStateMachine machine(10s, 1s, "ptp4l");
    const std::string engine = "ptp4l port SLAVE, grandmaster aabbcc.fffe.000001 class 6";
    EXPECT_EQ(machine.reason(start, engine), "FREERUN: no measurement yet, " + engine);
    machine.observePort(slave);
    machine.measured(start);
    machine.update(start);
    EXPECT_EQ(machine.reason(start, engine), "LOCKED: " + engine);
    machine.engineAnswers(false);
    machine.update(start + 2300ms);
    EXPECT_EQ(machine.reason(start + 2300ms, engine),
              "HOLDOVER: no measurement for 2.3 s (ptp4l does not answer), " + engine);
    machine.engineAnswers(true);
    machine.observePort(listening);
    machine.update(start + 2400ms);
    EXPECT_EQ(machine.cause(start + 2400ms), "no measurement for 2.4 s (grandmaster lost)");
    machine.update(start + 13000ms);
    EXPECT_EQ(machine.reason(start + 13000ms, "ptp4l port LISTENING"),
              "FREERUN: holdover of 10 s over, no measurement for 13.0 s, ptp4l port LISTENING");
}

// A fresh measurement on a port that is not SLAVE yet has no age to name.
TEST(ClockStateMachine, FreeRunningWithAFreshMeasurementNamesOnlyThePort) {
    const Clock::time_point start{};
    ClockStateMachine machine(10s, 1s, "the simulation");
    machine.observePort({false, true, true});
    machine.measured(start);
    machine.update(start + 100ms);
    EXPECT_EQ(machine.reason(start + 100ms, "UNCALIBRATED"), "FREERUN: UNCALIBRATED");
    machine.engineAnswers(false);
    EXPECT_EQ(machine.reason(start + 100ms, "UNCALIBRATED"),
              "FREERUN: the simulation does not answer, UNCALIBRATED");
}

TEST(ClockStateNames, AreTheWordsTheHostShows) {
    EXPECT_STREQ(ptpd::clockStateName(ClockState::locked), "LOCKED");
    EXPECT_STREQ(ptpd::clockStateName(ClockState::holdover), "HOLDOVER");
    EXPECT_STREQ(ptpd::clockStateName(ClockState::freerun), "FREERUN");
    EXPECT_EQ(static_cast<int>(ClockState::freerun), 0);
    EXPECT_EQ(static_cast<int>(ClockState::locked), 1);
    EXPECT_EQ(static_cast<int>(ClockState::holdover), 2);
}

struct AccuracyCase {
    uint8_t locked;
    std::chrono::milliseconds age;
    uint8_t expected;
};

TEST(HoldoverAccuracy, CoversTheDriftAndIsAlwaysWorseThanTheLock) {
    const AccuracyCase cases[] = {
        {0x21, 0ms, 0x22},       // 100 ns just after the lock: one step worse
        {0x21, 1500ms, 0x24},    // 100 ns + 1.5 us: 2.5 us
        {0x23, 8000ms, 0x25},    // 1 us + 8 us: 10 us
        {0x23, 10000ms, 0x26},   // 1 us + 10 us: over 10 us
        {0x20, 100000ms, 0x28},  // 25 ns + 100 us: 250 us
        {0x30, 0ms, 0x31},       // 10 s: the last code
        {0x31, 0ms, 0x31},       // nothing is worse than the last code
        {0xFE, 0ms, 0x20},       // an unknown lock: the drift alone, at least 25 ns
        {0xFE, 2000ms, 0x24},    // 2 us
    };
    for (const AccuracyCase& c : cases) {
        EXPECT_EQ(ptpd::holdoverAccuracy(c.locked, c.age), c.expected)
            << std::hex << int(c.locked) << " after " << std::dec << c.age.count() << " ms";
    }
}

TEST(HoldoverAccuracy, CodesCoverTheirSeconds) {
    EXPECT_EQ(ptpd::clockAccuracyCovering(0.0), 0x20);
    EXPECT_EQ(ptpd::clockAccuracyCovering(25e-9), 0x20);
    EXPECT_EQ(ptpd::clockAccuracyCovering(26e-9), 0x21);
    EXPECT_EQ(ptpd::clockAccuracyCovering(10.0), 0x30);
    EXPECT_EQ(ptpd::clockAccuracyCovering(11.0), 0x31);
    EXPECT_EQ(*ptpd::clockAccuracySecondsOf(0x22), 250e-9);
    EXPECT_FALSE(ptpd::clockAccuracySecondsOf(0xFE));
    EXPECT_FALSE(ptpd::clockAccuracySecondsOf(0x00));
}

}  // namespace
