// The pace of metadata against an injected clock: which texts go out at
// once, which are held back and when they go, and which members count as
// facts.
#include "tools/ptpd_wrapper/base/metadata_pacer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/base/report_pacer.h"

namespace {

using namespace std::chrono_literals;
using ptpd::MetaDataPacer;
using ptpd::ReportPacer;
using Clock = ReportPacer::Clock;

// Puts the pacing rules through tables of timed calls, with no sleeping: every time is an offset
// from this fixed point and is passed into the call. The tables hold texts built by metaData(),
// which run() offers to a pacer of its own for each row, so rows are independent while the steps
// within a row build on each other. Which members count as facts is checked apart from time, on
// pairs of small JSON objects. ReportPacer, which takes a flag instead of a text, gets its own
// sequence at the end.
const Clock::time_point start{1000s};

// Metadata of a followed grandmaster: the facts and two members that are none.
std::string metaData(const std::string& portState, int clockClass, int pathDelayNs,
                     const std::string& clockState = "LOCKED", bool leap61 = false) {
    // The arguments go in unescaped, so they must be fit to stand between JSON quotes. Equal
    // arguments give identical texts, which the rows that offer the same text again rely on.
    return "{\"engine\":\"linuxptp\",\"portState\":\"" + portState +
           "\",\"grandmasterIdentity\":\"aabbcc.fffe.000001\",\"clockClass\":" +
           std::to_string(clockClass) + ",\"meanPathDelayNs\":" + std::to_string(pathDelayNs) +
           ",\"leap61\":" + (leap61 ? "true" : "false") + ",\"clockState\":\"" + clockState +
           "\",\"staleSamplesDropped\":0}";
}

// One step: at that time the engine offers a text (or only asks what is
// due, when offered is empty), and what must go out then (empty: nothing).
struct Step {
    // Counted from start, not from the step before, so the steps of a row are listed in rising
    // order.
    std::chrono::milliseconds at;
    // Since empty selects due(), an empty text cannot be offered through these tables.
    std::string offered;
    std::string sent;
};

// Plays one row on one pacer. The pacer keeps the last sent and the held text between steps, so a
// failure early in a row can make later steps of that row fail too.
void run(const std::vector<Step>& steps) {
    MetaDataPacer pacer;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const Clock::time_point now = start + step.at;
        // Each step makes exactly one call. A held text can therefore leave through either call:
        // through due() when polled, or through offer() when it is offered again once its time has
        // come.
        std::optional<std::string> sent =
            step.offered.empty() ? pacer.due(now) : pacer.offer(step.offered, now);
        // No text and an empty text compare alike here, which lets the tables write "nothing goes
        // out" as an empty string.
        EXPECT_EQ(sent.value_or(""), step.sent)
            << "step " << i << " at " << step.at.count() << " ms";
    }
}

// These four texts differ in meanPathDelayNs alone, which is no fact, so between them only the
// pace decides what goes out.
const std::string slave = metaData("SLAVE", 6, 1000);
const std::string slaveDelay1010 = metaData("SLAVE", 6, 1010);
const std::string slaveDelay1020 = metaData("SLAVE", 6, 1020);
const std::string slaveDelay1030 = metaData("SLAVE", 6, 1030);

TEST(MetaDataPacer, FactsGoAtOnceTheRestAtMostOnceASecondTheLatestWinning) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The period runs from the last send of either kind. In the row where a fact carries the held
    // delay, the send at 500 ms empties the hold, so 1000 ms yields nothing; the delay of 1020
    // offered at 1200 ms then waits until 500 + 1000 = 1500 ms, and 1499 ms is still too early.
    // Offering a held text again does not move its time, and offering the last sent text drops the
    // hold, as the undone change shows.
    const std::vector<Case> cases = {
        {"the first text goes at once", {{0ms, slave, slave}}},
        {"the same text again goes never",
         {{0ms, slave, slave}, {100ms, slave, ""}, {1500ms, slave, ""}, {3000ms, "", ""}}},
        {"a path delay within the second waits for its end",
         {{0ms, slave, slave},
          {250ms, slaveDelay1010, ""},
          {999ms, "", ""},
          {1000ms, "", slaveDelay1010},
          {1100ms, "", ""}}},
        {"held texts coalesce: the latest goes",
         {{0ms, slave, slave},
          {250ms, slaveDelay1010, ""},
          {500ms, slaveDelay1020, ""},
          {750ms, slaveDelay1030, ""},
          {1000ms, slaveDelay1030, slaveDelay1030}}},
        {"a path delay a second after the last send goes at once",
         {{0ms, slave, slave},
          {1000ms, slaveDelay1010, slaveDelay1010},
          {1500ms, slaveDelay1020, ""},
          {2000ms, "", slaveDelay1020}}},
        {"the port state goes at once, whatever was sent just before",
         {{0ms, slave, slave},
          {10ms, metaData("LISTENING", 6, 1000), metaData("LISTENING", 6, 1000)}}},
        {"the clock class goes at once",
         {{0ms, slave, slave}, {10ms, metaData("SLAVE", 7, 1000), metaData("SLAVE", 7, 1000)}}},
        {"the clock state goes at once",
         {{0ms, slave, slave},
          {10ms, metaData("SLAVE", 6, 1000, "HOLDOVER"), metaData("SLAVE", 6, 1000, "HOLDOVER")}}},
        {"a leap second announced goes at once",
         {{0ms, slave, slave},
          {10ms, metaData("SLAVE", 6, 1000, "LOCKED", true),
           metaData("SLAVE", 6, 1000, "LOCKED", true)}}},
        {"a fact carries the held path delay with it and clears the hold",
         {{0ms, slave, slave},
          {250ms, slaveDelay1010, ""},
          {500ms, metaData("SLAVE", 7, 1010), metaData("SLAVE", 7, 1010)},
          {1000ms, "", ""},
          {1200ms, metaData("SLAVE", 7, 1020), ""},
          {1499ms, "", ""},
          {1500ms, "", metaData("SLAVE", 7, 1020)}}},
        {"the held text offered again waits for its time, then goes",
         {{0ms, slave, slave},
          {250ms, slaveDelay1010, ""},
          {350ms, slaveDelay1010, ""},
          {999ms, slaveDelay1010, ""},
          {1000ms, slaveDelay1010, slaveDelay1010},
          {1100ms, slaveDelay1010, ""},
          {1200ms, "", ""}}},
        {"a change undone before its time is not sent",
         {{0ms, slave, slave},
          {250ms, slaveDelay1010, ""},
          {500ms, slave, ""},
          {1000ms, "", ""},
          {5000ms, "", ""}}},
        {"a text that is no JSON object is a fact when it differs",
         {{0ms, "not json", "not json"},
          {10ms, "not json either", "not json either"},
          {20ms, "not json either", ""}}},
    };
    for (const Case& c : cases) {
        // run() reports only the step's number and time; the trace adds which row it belongs to.
        SCOPED_TRACE(c.name);
        run(c.steps);
    }
}

// Follows nextDue() through a whole hold: empty before the first send and after it, set by a held
// change, empty again once that change has gone.
TEST(MetaDataPacer, SaysWhenTheHeldTextIsDue) {
    MetaDataPacer pacer;
    EXPECT_FALSE(pacer.nextDue());
    ASSERT_TRUE(pacer.offer(slave, start));
    EXPECT_FALSE(pacer.nextDue()) << "nothing held";
    EXPECT_FALSE(pacer.offer(slaveDelay1010, start + 300ms));
    // Fatal, because the next lines dereference the optional.
    ASSERT_TRUE(pacer.nextDue());
    // Sent at 0 ms and changed at 300 ms, the text is due at 1000 ms, not at 1300 ms.
    EXPECT_EQ(*pacer.nextDue(), start + 1s) << "a second after the last send, not after the change";
    // The due time itself is already late enough: due() asked at exactly that moment hands the
    // text over.
    EXPECT_EQ(pacer.due(*pacer.nextDue()).value_or(""), slaveDelay1010);
    EXPECT_FALSE(pacer.nextDue());
}

// Pins the set of facts member by member. A member moved between the facts and the rest must
// change its flag here.
TEST(MetaDataPacer, TheFactsAreTheMembersTheHostSelectsAndPassesOnBy) {
    struct Case {
        const char* member;
        const char* before;
        const char* after;
        bool fact;
    };
    // The values are raw JSON, so strings bring their own quotes while numbers, booleans and the
    // nested lastGrandmaster object stand bare. Note that lastReason is a fact but reason is not:
    // its text changes with the elapsed seconds, as from 2.1 s to 2.2 s.
    const std::vector<Case> cases = {
        {"portState", "\"SLAVE\"", "\"MASTER\"", true},
        {"grandmasterIdentity", "\"aabbcc.fffe.000001\"", "\"aabbcc.fffe.000002\"", true},
        {"clockClass", "6", "248", true},
        {"grandmasterClockAccuracy", "33", "254", true},
        {"grandmasterOffsetScaledLogVariance", "20000", "65535", true},
        {"grandmasterPriority1", "128", "127", true},
        {"grandmasterPriority2", "128", "129", true},
        {"stepsRemoved", "1", "2", true},
        {"grandmasterLost", "false", "true", true},
        {"grandmasterLostAt", "\"2024-05-01T12:00:00Z\"", "\"2024-05-01T12:00:09Z\"", true},
        {"lastReason", "\"FREERUN: a\"", "\"FREERUN: b\"", true},
        {"lastGrandmaster", "{\"identity\":\"a\"}", "{\"identity\":\"b\"}", true},
        {"currentUtcOffset", "37", "38", true},
        {"currentUtcOffsetValid", "true", "false", true},
        {"leap59", "false", "true", true},
        {"leap61", "false", "true", true},
        {"ptpTimescale", "true", "false", true},
        {"timeTraceable", "true", "false", true},
        {"frequencyTraceable", "true", "false", true},
        {"clockState", "\"LOCKED\"", "\"FREERUN\"", true},
        {"stall", "\"none\"", "\"peer delay above the threshold\"", true},
        {"delayMechanism", "\"E2E\"", "\"P2P\"", true},
        {"meanPathDelayNs", "1000", "1001", false},
        {"reason", "\"HOLDOVER: no measurement for 2.1 s\"",
         "\"HOLDOVER: no measurement for 2.2 s\"", false},
        {"staleSamplesDropped", "0", "1", false},
        {"ptp4lRestarts", "0", "1", false},
    };
    for (const Case& c : cases) {
        // An object with a single member leaves nothing else that could make the two texts differ.
        const std::string before = std::string("{\"") + c.member + "\":" + c.before + "}";
        const std::string after = std::string("{\"") + c.member + "\":" + c.after + "}";
        EXPECT_EQ(ptpd::metaDataFactsDiffer(before, after), c.fact) << c.member;
        // A fact that was absent before counts as a difference, while a member that is no fact may
        // appear without being one.
        EXPECT_EQ(ptpd::metaDataFactsDiffer("{}", after), c.fact) << c.member << " appearing";
        EXPECT_FALSE(ptpd::metaDataFactsDiffer(after, after)) << c.member;
    }
}

// The send at 600 ms moves the period's end from 1000 ms to 1600 ms. The offer at 1000 ms, a full
// second after the first send but only 400 ms after the fact, is therefore held.
TEST(ReportPacer, AFactGoesAtOnceAndRestartsThePeriod) {
    ReportPacer pacer(1s);
    EXPECT_TRUE(pacer.offer(false, start)) << "the first";
    EXPECT_FALSE(pacer.offer(false, start + 400ms));
    EXPECT_TRUE(pacer.holding());
    EXPECT_TRUE(pacer.offer(true, start + 600ms)) << "a fact";
    EXPECT_FALSE(pacer.holding()) << "the fact's send covered the held change";
    EXPECT_FALSE(pacer.due(start + 1000ms));
    EXPECT_FALSE(pacer.offer(false, start + 1000ms)) << "within a second of the fact";
    EXPECT_FALSE(pacer.due(start + 1599ms));
    EXPECT_TRUE(pacer.due(start + 1600ms));
    // due() answers true once for a hold; with nothing offered since, later calls stay false
    // however much time passes.
    EXPECT_FALSE(pacer.due(start + 5000ms)) << "once";
}

}  // namespace
