// The host's ranking of instances and the hysteresis of its selection,
// driven by a test clock.
#include "tools/reference_host/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using refhost::Candidate;
using refhost::ClockState;
using refhost::Selector;
using namespace std::chrono_literals;

// The base candidate of these tests. Its values leave room on both sides, so that a test can make
// a single field better or worse: priority1 128 can become 127 or 129. Two results of this
// function differ in their label alone and rank as equal.
Candidate locked(const std::string& label) {
    Candidate c;
    c.label = label;
    c.slave = true;
    c.state = ClockState::locked;
    c.priority1 = 128;
    c.clockClass = 6;
    c.clockAccuracy = 0x21;
    c.offsetScaledLogVariance = 0x4E5D;
    c.priority2 = 128;
    c.stepsRemoved = 1;
    c.spreadNs = 100.0;
    return c;
}

// One ranking field: a change that makes a candidate better in it, one
// that makes it worse, and the name the difference is given by.
struct RankCase {
    // Must be the beginning of the text rankingDifference() gives when this field decides, because
    // the ranking test compares it as a prefix.
    const char* name;
    void (*better)(Candidate&);
    void (*worse)(Candidate&);
};

// The rows stand in the order in which the fields decide, and EachFieldOutweighsTheLaterOnes
// relies on that. A new ranking field needs a row at its own place, with values on either side of
// those in locked().
const RankCase rankCases[] = {
    {"LOCKED before HOLDOVER", [](Candidate& c) { c.state = ClockState::locked; },
     [](Candidate& c) { c.state = ClockState::freerun; }},
    {"priority1", [](Candidate& c) { c.priority1 = 127; }, [](Candidate& c) { c.priority1 = 129; }},
    {"clockClass", [](Candidate& c) { c.clockClass = 5; }, [](Candidate& c) { c.clockClass = 7; }},
    {"clockAccuracy", [](Candidate& c) { c.clockAccuracy = 0x20; },
     [](Candidate& c) { c.clockAccuracy = 0x22; }},
    {"offsetScaledLogVariance", [](Candidate& c) { c.offsetScaledLogVariance = 0x4000; },
     [](Candidate& c) { c.offsetScaledLogVariance = 0x5000; }},
    {"priority2", [](Candidate& c) { c.priority2 = 1; }, [](Candidate& c) { c.priority2 = 200; }},
    {"stepsRemoved", [](Candidate& c) { c.stepsRemoved = 0; },
     [](Candidate& c) { c.stepsRemoved = 3; }},
    {"offset spread", [](Candidate& c) { c.spreadNs = 79.0; },
     [](Candidate& c) { c.spreadNs = std::nullopt; }},
};

// Better in one field and worse in every later one still ranks better: the
// fields decide in their order.
TEST(SelectionRanking, EachFieldOutweighsTheLaterOnes) {
    for (size_t i = 0; i < std::size(rankCases); ++i) {
        SCOPED_TRACE(rankCases[i].name);
        Candidate a = locked("#1 eth0");
        // HOLDOVER is the middle state, which lets the first row improve b to LOCKED. In the later
        // rows both candidates stay in HOLDOVER, so the state does not decide.
        a.state = ClockState::holdover;
        Candidate b = a;
        b.label = "#2 eth1";
        rankCases[i].better(b);
        // For priority1, b gets 127 against 128 and is then made worse in clockClass and
        // everything after it. It must still win on priority1. The last row has no later fields
        // and tests the spread alone.
        for (size_t j = i + 1; j < std::size(rankCases); ++j) rankCases[j].worse(b);
        EXPECT_LT(refhost::compareCandidates(b, a), 0);
        EXPECT_GT(refhost::compareCandidates(a, b), 0);
        // rfind with position 0 matches only at the start of the text, so this checks that the
        // explanation begins with the deciding field.
        EXPECT_EQ(refhost::rankingDifference(b, a).rfind(rankCases[i].name, 0), 0u)
            << refhost::rankingDifference(b, a);
    }
    Candidate a = locked("#1 eth0");
    EXPECT_EQ(refhost::compareCandidates(a, a), 0);
    EXPECT_EQ(refhost::rankingDifference(a, a), "");
}

// A spread counts as better only when it is at least a fifth lower: 81 against 100 is a tie, 80
// against 100 wins. A missing spread loses to any known one, and two missing ones tie. Zero
// against zero needs its own case, because a bare "b <= 0.8 * a" would hold for it.
TEST(SelectionRanking, SpreadNeedsTwentyPercent) {
    struct Case {
        std::optional<double> a, b;
        int expected;  // sign of compare(a, b)
    } cases[] = {
        {100.0, 81.0, 0},
        {100.0, 80.0, 1},
        {80.0, 100.0, -1},
        {100.0, 100.0, 0},
        {std::nullopt, 100.0, 1},
        {100.0, std::nullopt, -1},
        {std::nullopt, std::nullopt, 0},
        {0.0, 0.0, 0},
        {0.0, 1.0, -1},
    };
    for (const Case& c : cases) {
        Candidate a = locked("a");
        Candidate b = locked("b");
        a.spreadNs = c.a;
        b.spreadNs = c.b;
        const int got = refhost::compareCandidates(a, b);
        // Reduces the result to -1, 0 or 1, since only the sign of compareCandidates() matters. A
        // negative one means that a ranks better.
        EXPECT_EQ((got > 0) - (got < 0), c.expected)
            << (c.a ? *c.a : -1) << " against " << (c.b ? *c.b : -1);
    }
}

// Fewer than two offsets give no spread. The sum of squares is divided by the number of samples,
// not by one less: -10 and 10 give sqrt(200 / 2) = 10. The eight values have mean 5 and squared
// deviations adding up to 32, so sqrt(32 / 8) = 2.
TEST(SelectionRanking, SpreadIsTheStandardDeviation) {
    EXPECT_FALSE(refhost::offsetSpread({}).has_value());
    EXPECT_FALSE(refhost::offsetSpread({5}).has_value());
    EXPECT_DOUBLE_EQ(*refhost::offsetSpread({-10, 10}), 10.0);
    EXPECT_DOUBLE_EQ(*refhost::offsetSpread({2, 4, 4, 4, 5, 5, 7, 9}), 2.0);
}

// One step of a run: the time since the start, the candidates, and the
// label selected after it ("" for none).
struct Step {
    std::chrono::milliseconds at;
    std::vector<Candidate> candidates;
    std::string selected;
    // Left null, the step checks the selected label only. When set, the step must also report a
    // change.
    const char* reasonHas = nullptr;  // a part of the reason when it changed here
};

// Feeds the steps to one selector, which carries its selection and any running hold from step to
// step, so their times must not go backwards.
void run(Selector& selector, const std::vector<Step>& steps) {
    const Selector::Clock::time_point start{};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = steps[i];
        const Selector::Decision d =
            selector.update(step.candidates, start + step.at, "12:00:0" + std::to_string(i) + ".0");
        EXPECT_EQ(selector.selectedLabel(), step.selected);
        // The decision names the selected candidate by its index in this step's list, with a
        // negative value for none. It has to agree with the label the selector keeps.
        const std::string got = d.selected >= 0 ? step.candidates[d.selected].label : "";
        EXPECT_EQ(got, step.selected);
        if (step.reasonHas != nullptr) {
            EXPECT_TRUE(d.changed);
            EXPECT_NE(d.reason.find(step.reasonHas), std::string::npos) << d.reason;
            EXPECT_EQ(selector.reason(), d.reason);
        }
    }
}

// The candidate is taken by value, so the caller's original stays as it was. The change is a plain
// function pointer, which means that a lambda passed here cannot capture anything.
Candidate with(Candidate c, void (*change)(Candidate&)) {
    change(c);
    return c;
}

TEST(SelectionHysteresis, ABetterChallengerWaitsForTheHoldTime) {
    Selector selector(10.0);
    const Candidate a = locked("#1 eth0");
    const Candidate b = with(locked("#2 eth1"), [](Candidate& c) { c.priority2 = 100; });
    // Equal to a in every ranking field, not below it. A tie is enough to break off b's challenge.
    const Candidate worse = locked("#2 eth1");
    // The first challenge starts at 1000 ms and is 9999 ms old at 10999 ms. The tie at 11000 ms
    // ends it just as it would have reached 10 s. The second starts at 12000 ms, is one
    // millisecond short at 21999 ms and wins at 22000 ms, so the hold counts as met when exactly
    // reached.
    run(selector, {
                      {0ms, {a}, "#1 eth0", "the first selection"},
                      {1000ms, {a, b}, "#1 eth0"},
                      {10999ms, {a, b}, "#1 eth0"},
                      // A break in the challenge starts the hold again.
                      {11000ms, {a, worse}, "#1 eth0"},
                      {12000ms, {a, b}, "#1 eth0"},
                      {21999ms, {a, b}, "#1 eth0"},
                      {22000ms, {a, b}, "#2 eth1", "priority2 100 < 128 of #1 eth0 for 10 s"},
                      {23000ms, {a, b}, "#2 eth1"},
                  });
    // The first selection counts as a change too, along with the switch to #2.
    EXPECT_EQ(selector.changes(), 2);
}

TEST(SelectionHysteresis, OnlyAFifthLowerSpreadChallenges) {
    Selector selector(5.0);
    const Candidate a = locked("#1 eth0");
    const Candidate close = with(locked("#2 eth1"), [](Candidate& c) { c.spreadNs = 81.0; });
    const Candidate low = with(locked("#2 eth1"), [](Candidate& c) { c.spreadNs = 79.0; });
    // A spread 19 % lower is a tie and does not start the hold, however long it lasts. The hold
    // therefore runs from 61000 ms, when 79 ns first appears, and is met 5 s later.
    run(selector,
        {
            {0ms, {a, close}, "#1 eth0", "the first selection"},
            {60000ms, {a, close}, "#1 eth0"},
            {61000ms, {a, low}, "#1 eth0"},
            {66000ms, {a, low}, "#2 eth1", "offset spread 79 ns against 100 ns of #1 eth0 for 5 s"},
        });
}

TEST(SelectionHysteresis, LeavingLockedLosesAtOnce) {
    Selector selector(10.0);
    const Candidate a = locked("#1 eth0");
    const Candidate b = locked("#2 eth1");
    const Candidate aHeld = with(locked("#1 eth0"), [](Candidate& c) {
        c.state = ClockState::holdover;
        c.slave = false;
    });
    const Candidate bHeld =
        with(locked("#2 eth1"), [](Candidate& c) { c.state = ClockState::holdover; });
    // The switch at 1000 ms comes without the 10 s hold, because the selected instance itself left
    // LOCKED. When #1 returns it only ties with #2, which gives no reason to switch back.
    run(selector, {
                      {0ms, {a, b}, "#1 eth0", "the first selection"},
                      {1000ms,
                       {aHeld, b},
                       "#2 eth1",
                       "#2 eth1 selected: #1 eth0 in HOLDOVER since 12:00:01.0"},
                      // The first back in LOCKED is a challenger of the same state and class.
                      {2000ms, {a, b}, "#2 eth1"},
                      {11000ms, {a, b}, "#2 eth1"},
                      // Both held over: the selected one keeps it while nothing is LOCKED.
                      {12000ms, {aHeld, bHeld}, "#2 eth1"},
                  });
}

// The challenger appears at 100 ms and is selected in that same step, far inside the 10 s hold. As
// the last case shows, a better priority1 also skips the hold, even with a worse clockClass behind
// it.
TEST(SelectionHysteresis, AnotherStateOrClassTakesOverAtOnce) {
    struct Case {
        const char* name;
        Candidate held;
        Candidate challenger;
        const char* reasonHas;
    } cases[] = {
        {"HOLDOVER before FREERUN",
         with(locked("#1 eth0"), [](Candidate& c) { c.state = ClockState::freerun; }),
         with(locked("#2 eth1"), [](Candidate& c) { c.state = ClockState::holdover; }),
         "HOLDOVER before FREERUN of #1 eth0"},
        {"a lower clockClass", with(locked("#1 eth0"), [](Candidate& c) { c.clockClass = 7; }),
         locked("#2 eth1"), "clockClass 6 < 7 of #1 eth0"},
        {"priority1 outranks the class",
         with(locked("#1 eth0"), [](Candidate& c) { c.priority1 = 200; }),
         with(locked("#2 eth1"), [](Candidate& c) { c.clockClass = 7; }),
         "priority1 128 < 200 of #1 eth0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Selector selector(10.0);
        run(selector, {
                          {0ms, {c.held}, "#1 eth0", "the first selection"},
                          {100ms, {c.held, c.challenger}, "#2 eth1", c.reasonHas},
                      });
    }
}

TEST(SelectionHysteresis, NoCandidateLeavesNoSelection) {
    Selector selector(10.0);
    const Candidate a = locked("#1 eth0");
    const Candidate listening = with(locked("#1 eth0"), [](Candidate& c) {
        // Not being a slave is what rules this candidate out. In the test above, a FREERUN
        // candidate whose slave flag is still set does get selected.
        c.slave = false;
        c.state = ClockState::freerun;
    });
    run(selector,
        {
            {0ms, {listening}, ""},
            {1000ms, {a}, "#1 eth0", "the first selection"},
            {2000ms, {listening}, "", "none selected: #1 eth0 in FREERUN since 12:00:02.0"},
            {3000ms, {listening}, ""},
        });
    // Gaining the selection and losing it count as one change each; the steps that begin and end
    // without a selection add nothing.
    EXPECT_EQ(selector.changes(), 2);
}

// With a hold of zero, a challenger wins in the very update that first shows it, here on
// stepsRemoved, a field that ranks even after priority2.
TEST(SelectionHysteresis, ZeroHoldSwitchesOnTheFirstBetterRanking) {
    Selector selector(0.0);
    run(selector,
        {
            {0ms, {locked("#1 eth0")}, "#1 eth0", "the first selection"},
            {1ms,
             {locked("#1 eth0"), with(locked("#2 eth1"), [](Candidate& c) { c.stepsRemoved = 0; })},
             "#2 eth1",
             "stepsRemoved 0 < 1 of #1 eth0"},
        });
}

}  // namespace
