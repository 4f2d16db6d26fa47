// The daemon's JSON status: rendered and read back member for member, and
// the writer taking the clock state, its reasons and the engine's counts
// from the engine's metadata.
#include "tools/ptpd_wrapper/base/json_status.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/common/temporary_directory.h"
#include "tools/ptpd_wrapper/json_status_writer.h"

namespace {

using namespace std::chrono_literals;

// The values are picked so that a member lost or mixed up on the way shows: the eight counters all
// differ, the port state and the clock state disagree, and reason and lastReason are different
// texts. A member added to the status needs a telling value here and a line in expectSame, or the
// round trip passes without covering it.
ptpd::JsonStatus fullStatus() {
    ptpd::JsonStatus status;
    status.key = "eth0_1";
    status.interface = "eth0";
    status.statusFile = "/run/marlet/ptp-eth0_1.status";
    status.rpcServerInst = 3;
    status.instID = "55d0c3a1b2c0";
    status.pid = 4242;
    status.engine = "linuxptp";
    status.startTime = "2024-05-01T12:00:00.123456789Z";
    // An eighth is exact in binary, so the plain equality check in expectSame holds after the trip
    // through decimal text.
    status.syncIntervalSeconds = 0.125;
    status.portState = "SLAVE";
    status.clockState = "HOLDOVER";
    status.reason = "HOLDOVER: no measurement for 2.3 s, grandmaster 001b21.fffe.b1e5b0";
    status.lastReason = "FREERUN: interface eth3 has no hardware time stamping";
    status.stall = "peer delay 1512 ns is above neighborPropDelayThresh 800 ns";
    status.grandmaster = {"001b21.fffe.b1e5b0", 6, 33, 29696, 1};
    status.lastOffsetNs = -12;
    status.meanPathDelayNs = 1230;
    status.leapPending = "insert";
    status.currentUtcOffset = 36;
    status.lastSampleWallTime = "2024-05-01T12:00:07.5Z";
    // Larger than 32 bits can hold, so a reader that took it through an int would give back
    // another number.
    status.lastSampleMonotonicNs = 81234567890;
    // Filled by position, so the order of the counters' declaration matters: the fifth value, 7,
    // is staleSamplesDropped and the eighth, 3, is samplesDropped, which the layout test looks up
    // by name.
    status.counters = {56, 9, 1, 2, 7, 4, 16, 3};
    status.selectedByHost = true;
    status.managementSocket = "/run/marlet/eth0-3.4242.socket";
    status.updatedMonotonicNs = 81300000000;
    return status;
}

// Compares one member at a time so that a failure names the member, and goes on after a mismatch
// so that one run shows them all.
void expectSame(const ptpd::JsonStatus& a, const ptpd::JsonStatus& b) {
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.interface, b.interface);
    EXPECT_EQ(a.statusFile, b.statusFile);
    EXPECT_EQ(a.rpcServerInst, b.rpcServerInst);
    EXPECT_EQ(a.instID, b.instID);
    EXPECT_EQ(a.pid, b.pid);
    EXPECT_EQ(a.engine, b.engine);
    EXPECT_EQ(a.startTime, b.startTime);
    EXPECT_EQ(a.syncIntervalSeconds, b.syncIntervalSeconds);
    EXPECT_EQ(a.portState, b.portState);
    EXPECT_EQ(a.clockState, b.clockState);
    EXPECT_EQ(a.reason, b.reason);
    EXPECT_EQ(a.lastReason, b.lastReason);
    EXPECT_EQ(a.stall, b.stall);
    EXPECT_EQ(a.grandmaster.identity, b.grandmaster.identity);
    EXPECT_EQ(a.grandmaster.clockClass, b.grandmaster.clockClass);
    EXPECT_EQ(a.grandmaster.clockAccuracy, b.grandmaster.clockAccuracy);
    EXPECT_EQ(a.grandmaster.offsetScaledLogVariance, b.grandmaster.offsetScaledLogVariance);
    EXPECT_EQ(a.grandmaster.stepsRemoved, b.grandmaster.stepsRemoved);
    EXPECT_EQ(a.lastOffsetNs, b.lastOffsetNs);
    EXPECT_EQ(a.meanPathDelayNs, b.meanPathDelayNs);
    EXPECT_EQ(a.leapPending, b.leapPending);
    EXPECT_EQ(a.currentUtcOffset, b.currentUtcOffset);
    EXPECT_EQ(a.lastSampleWallTime, b.lastSampleWallTime);
    EXPECT_EQ(a.lastSampleMonotonicNs, b.lastSampleMonotonicNs);
    // A failed comparison of the whole struct prints only that it was false; the line after it
    // shows both values of the stale count.
    EXPECT_TRUE(a.counters == b.counters);
    EXPECT_EQ(a.counters.staleSamplesDropped, b.counters.staleSamplesDropped);
    EXPECT_EQ(a.selectedByHost, b.selectedByHost);
    EXPECT_EQ(a.managementSocket, b.managementSocket);
    EXPECT_EQ(a.updatedMonotonicNs, b.updatedMonotonicNs);
}

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The caller owns the tree. Items looked up in it are borrowed and end with it, so the result has
// to be kept in a variable for as long as they are used. Text that is not JSON gives a null
// pointer, which the cJSON lookups and type checks accept and answer with "not found".
JsonPtr parsed(const std::string& text) { return JsonPtr(cJSON_Parse(text.c_str()), cJSON_Delete); }

// Rendering and parsing are checked against each other here, once with everything set and once
// with nothing; a wrong name used by both sides would go unnoticed, which is why the next test
// reads the text by member name.
TEST(JsonStatus, EveryMemberSurvivesRenderingAndReading) {
    const ptpd::JsonStatus original = fullStatus();
    ptpd::JsonStatus read;
    std::string error;
    ASSERT_TRUE(ptpd::parseJsonStatus(ptpd::renderJsonStatus(original), &read, &error)) << error;
    expectSame(read, original);

    // A status with nothing known: the same, and its members are null.
    const ptpd::JsonStatus empty;
    const std::string text = ptpd::renderJsonStatus(empty);
    // read still holds the full status from above, so the comparison with the empty one also fails
    // if parsing leaves an old value in place where the text has null.
    ASSERT_TRUE(ptpd::parseJsonStatus(text, &read, &error)) << error;
    expectSame(read, empty);
    const JsonPtr json = parsed(text);
    for (const char* name : {"clockState", "reason", "lastReason", "stall", "lastOffsetNs",
                             "leapPending", "currentUtcOffset"}) {
        // A missing member does not count as null for cJSON, so each of these has to be written
        // out even when it is unknown.
        EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(json.get(), name))) << name;
    }
    // Unlike the members above, a count is a number from the start, not null.
    const cJSON* counters = cJSON_GetObjectItemCaseSensitive(json.get(), "counters");
    EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(counters, "staleSamplesDropped")));
}

TEST(JsonStatus, TheNewMembersAreWhereTheLayoutSaysAndOldFilesStillRead) {
    const JsonPtr json = parsed(ptpd::renderJsonStatus(fullStatus()));
    // The question mark stands for a member that is missing or not a string, which keeps it apart
    // from an empty text.
    const auto textOf = [&](const char* name) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(json.get(), name);
        return cJSON_IsString(item) ? std::string(item->valuestring) : std::string("?");
    };
    EXPECT_EQ(textOf("clockState"), "HOLDOVER");
    EXPECT_EQ(textOf("stall"), "peer delay 1512 ns is above neighborPropDelayThresh 800 ns");
    const cJSON* counters = cJSON_GetObjectItemCaseSensitive(json.get(), "counters");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(counters, "staleSamplesDropped")->valuedouble, 7);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(counters, "samplesDropped")->valuedouble, 3);

    // A daemon from before the clock state wrote none of these members.
    ptpd::JsonStatus read;
    std::string error;
    // Missing members are no error: the parse succeeds, and what the text lacks comes back as an
    // empty text or zero.
    ASSERT_TRUE(
        ptpd::parseJsonStatus("{\"interface\": \"eth1\", \"portState\": \"SLAVE\", \"counters\": "
                              "{\"samplesRelayed\": 5}}",
                              &read, &error));
    EXPECT_EQ(read.portState, "SLAVE");
    EXPECT_EQ(read.clockState, "");
    EXPECT_EQ(read.lastReason, "");
    EXPECT_EQ(read.counters.samplesRelayed, 5u);
    // The counters object is present here but lacks these two, so the rule for missing members
    // holds inside it as well.
    EXPECT_EQ(read.counters.staleSamplesDropped, 0u);
    EXPECT_EQ(read.counters.samplesDropped, 0u);
    // Valid JSON, but an array: the top level must be an object.
    EXPECT_FALSE(ptpd::parseJsonStatus("[1]", &read, &error));
}

// Each test makes its writer as a local variable on path() and then polls the file, so the writer
// is gone before the fixture's folder is.
class StatusWriter : public ::testing::Test {
protected:
    // What is written, not when: a short period spares each step the
    // daemon's second (its rate shows in the end-to-end status tests).
    static constexpr std::chrono::milliseconds period{20};

    std::string path() const { return dir_.file("eth0-0.json"); }

    // The file's status once check holds of it; the wait is generous.
    ptpd::JsonStatus waitForFile(const std::function<bool(const ptpd::JsonStatus&)>& check) {
        // Kept across the rounds, so after a time-out the caller gets the status parsed last and
        // its own expectations show how far the file came.
        ptpd::JsonStatus status;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            // Opened anew each round to see the latest write. Until the first one the open fails
            // and the text stays empty; text that does not parse only means another round, and
            // check is not called for it.
            std::ifstream in(path());
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            if (ptpd::parseJsonStatus(text.str(), &status, &error) && check(status)) return status;
            std::this_thread::sleep_for(20ms);
        }
        // A non-fatal failure, because the fatal assertions cannot be used in a function that
        // returns a value.
        ADD_FAILURE() << "the status file never showed what was recorded";
        return status;
    }

    testsupport::TemporaryDirectory dir_;
};

// One writer takes all the steps, so each row expects the sum of what came before it and the order
// of the rows matters. The last row brings only a restart count, yet expects the FREERUN state,
// the stall, the last reason and the 4 stale samples given by earlier rows.
TEST_F(StatusWriter, TakesTheClockStateItsReasonsAndTheStaleCountFromMetadata) {
    ptpd::JsonStatus initial;
    initial.interface = "eth0";
    ptpd::JsonStatusWriter writer(path(), initial, period);
    const struct {
        const char* metaData;
        const char* clockState;
        const char* reason;
        const char* stall;
        const char* lastReason;
        uint64_t staleSamplesDropped;
    } steps[] = {
        // Metadata without a clock state (an older engine) leaves it unknown;
        // a stall comes and goes with the port state's report.
        {R"({"portState": "LISTENING", "stall": "no master heard on eth0 in 12 s"})", "", "",
         "no master heard on eth0 in 12 s", "", 0},
        {R"({"portState": "LISTENING", "meanPathDelayNs": 900})", "", "", "", "", 0},
        {R"({"clockState": "FREERUN", "reason": "FREERUN: port LISTENING",
             "stall": "no master heard on eth0 in 12 s", "staleSamplesDropped": 0})",
         "FREERUN", "FREERUN: port LISTENING", "no master heard on eth0 in 12 s", "", 0},
        {R"({"clockState": "LOCKED", "reason": "LOCKED: ptp4l port SLAVE", "staleSamplesDropped": 0})",
         "LOCKED", "LOCKED: ptp4l port SLAVE", "", "", 0},
        {R"({"clockState": "HOLDOVER", "reason": "HOLDOVER: no measurement for 2.3 s",
             "staleSamplesDropped": 4})",
         "HOLDOVER", "HOLDOVER: no measurement for 2.3 s", "", "", 4},
        {R"({"clockState": "FREERUN", "reason": "FREERUN: ptp4l ended",
             "lastReason": "FREERUN: ptp4l ended: bad configuration", "staleSamplesDropped": 4})",
         "FREERUN", "FREERUN: ptp4l ended", "", "FREERUN: ptp4l ended: bad configuration", 4},
        // The last reason stays once given.
        {R"({"clockState": "FREERUN", "reason": "FREERUN: restarting", "stall": "no master heard"})",
         "FREERUN", "FREERUN: restarting", "no master heard",
         "FREERUN: ptp4l ended: bad configuration", 4},
        // Metadata with neither state (a count alone) keeps the stall.
        {R"({"ptp4lRestarts": 1})", "FREERUN", "FREERUN: restarting", "no master heard",
         "FREERUN: ptp4l ended: bad configuration", 4},
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.metaData);
        // The step's own path delay tells its write from the one before.
        const int marker = 1000 + ++step;
        // The marker goes second: once the file shows 1001, the first step's metadata is in it
        // too. The other way round, a write between the two calls could show the marker without
        // the step. The marker carries neither state, so it leaves the stall alone, and it
        // replaces the path delay of 900 that the second row brings.
        writer.recordMetaData(s.metaData);
        writer.recordMetaData("{\"meanPathDelayNs\": " + std::to_string(marker) + "}");
        const ptpd::JsonStatus status =
            waitForFile([&](const ptpd::JsonStatus& st) { return st.meanPathDelayNs == marker; });
        EXPECT_EQ(status.clockState, s.clockState);
        EXPECT_EQ(status.reason, s.reason);
        EXPECT_EQ(status.stall, s.stall);
        EXPECT_EQ(status.lastReason, s.lastReason);
        // The count is a total to take over, not an amount to add: two rows in a row give 4, and 4
        // is expected after both.
        EXPECT_EQ(status.counters.staleSamplesDropped, s.staleSamplesDropped);
    }
}

// The two leap flags become one word: leap61 gives "insert", leap59 gives "delete", both false
// give "none". An empty text means that the flags were never given, which is not the same as
// "none".
TEST_F(StatusWriter, TakesThePendingLeapAndTheUtcOffsetFromMetadata) {
    ptpd::JsonStatusWriter writer(path(), ptpd::JsonStatus{}, period);
    const struct {
        const char* metaData;
        const char* leapPending;
        // Optional, so that an offset not yet known stays apart from an offset of zero.
        std::optional<int> utcOffset;
    } steps[] = {
        // Before the engine gives time properties: unknown.
        {R"({"portState": "LISTENING"})", "", std::nullopt},
        {R"({"leap61": true, "leap59": false, "currentUtcOffset": 36})", "insert", 36},
        {R"({"leap61": false, "leap59": false, "currentUtcOffset": 37})", "none", 37},
        {R"({"leap61": false, "leap59": true, "currentUtcOffset": 37})", "delete", 37},
        // Metadata without them keeps the last given.
        {R"({"ptp4lRestarts": 1})", "delete", 37},
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.metaData);
        // The steps wait for 2001 to 2005, each a path delay no other step has, so a file left
        // from the step before cannot satisfy the wait.
        const int marker = 2000 + ++step;
        writer.recordMetaData(s.metaData);
        writer.recordMetaData("{\"meanPathDelayNs\": " + std::to_string(marker) + "}");
        const ptpd::JsonStatus status =
            waitForFile([&](const ptpd::JsonStatus& st) { return st.meanPathDelayNs == marker; });
        EXPECT_EQ(status.leapPending, s.leapPending);
        EXPECT_EQ(status.currentUtcOffset, s.utcOffset);
    }
}

TEST_F(StatusWriter, WritesTheManagementSocketTheEngineReports) {
    // No period is given, so the writer's default applies; the wait in waitForFile has to be
    // longer than that.
    ptpd::JsonStatusWriter writer(path(), ptpd::JsonStatus{});
    const std::string socket = dir_.file("ptp4l-eth0_1-4242.sock");
    writer.recordManagementSocket(socket);
    // Waits for any socket rather than the right one, so a wrong path is reported with its value
    // instead of as a time-out.
    const ptpd::JsonStatus status =
        waitForFile([](const ptpd::JsonStatus& st) { return !st.managementSocket.empty(); });
    EXPECT_EQ(status.managementSocket, socket);
}

TEST_F(StatusWriter, KeepsTheEnginesCountsWhenTheHostLinksCountsArrive) {
    ptpd::JsonStatusWriter writer(path(), ptpd::JsonStatus{}, period);
    // The counters have two sources: this callback for the host link's and the metadata for the
    // engine's. The callback sets nothing for restarts or stale samples, so a writer that took its
    // result over whole would lose the 1 and the 6 recorded below.
    writer.countFrom([] {
        ptpd::HostLink::CallCounts counts;
        counts.samplesRelayed = 10;
        counts.qualityReports = 3;
        counts.samplesDropped = 2;
        return ptpd::statusCountersOf(counts);
    });
    writer.recordMetaData(
        R"({"clockState": "HOLDOVER", "ptp4lRestarts": 1, "staleSamplesDropped": 6})");
    const ptpd::JsonStatus status =
        waitForFile([](const ptpd::JsonStatus& st) { return st.counters.samplesRelayed == 10; });
    // 10, 3 and 2 come from the callback, 1 and 6 from the metadata; all five have to stand in the
    // same file.
    EXPECT_EQ(status.counters.qualityReports, 3u);
    EXPECT_EQ(status.counters.samplesDropped, 2u);
    EXPECT_EQ(status.counters.ptp4lRestarts, 1u);
    EXPECT_EQ(status.counters.staleSamplesDropped, 6u);
}

}  // namespace
