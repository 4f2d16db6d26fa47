// The simulated PTP slave: its port states, its convergence and its stop.
#include "tools/ptpd_wrapper/simulated/simulated_engine.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ptpd::PortState;

// Collects the engine's reports and wakes the test as they come.
class RecordingSink : public ptpd::EngineSink {
public:
    // Runs on the engine's thread. The count changes under the mutex that the waiting test holds
    // while it checks, so a wake-up cannot be lost between check and wait.
    void reportQuality(const ptpd::QualityReport& quality) override {
        std::lock_guard<std::mutex> lock(mutex);
        qualities.push_back(quality);
        if (quality.portState == PortState::slave) ++slaveReports;
        changed.notify_all();
    }
    // Stores the port state last reported beside the sample, or initializing when no quality
    // report has come yet. It wakes nobody, as the test waits only for SLAVE reports.
    void reportOffset(const ptpd::OffsetSample& sample) override {
        std::lock_guard<std::mutex> lock(mutex);
        offsets.push_back(sample);
        offsetStates.push_back(qualities.empty() ? PortState::initializing
                                                 : qualities.back().portState);
    }
    void reportMetaData(const std::string& json) override {
        std::lock_guard<std::mutex> lock(mutex);
        metaData.push_back(json);
    }

    // Guards every field below while the engine runs. Once run has returned, and its thread if any
    // is joined, the tests read them without it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ptpd::QualityReport> qualities;
    std::vector<ptpd::OffsetSample> offsets;
    std::vector<PortState> offsetStates;  // the state when each sample came
    std::vector<std::string> metaData;
    int slaveReports = 0;
};

// The text of member name, or "" when the JSON or the member is missing.
std::string memberIn(const std::string& json, const char* name) {
    // Malformed JSON gives a null root, which the cJSON calls below accept, so that case needs no
    // check of its own. The text is copied before the delete because it belongs to the tree.
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(root, name);
    std::string text = cJSON_IsString(member) ? member->valuestring : "";
    cJSON_Delete(root);
    return text;
}

std::string portStateIn(const std::string& json) { return memberIn(json, "portState"); }

// The number of member name, or -1 when the JSON or the member is missing.
double numberIn(const std::string& json, const char* name) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(root, name);
    // A member that is present but not a number also gives -1, so this helper suits only members
    // that are never negative.
    const double value = cJSON_IsNumber(member) ? member->valuedouble : -1;
    cJSON_Delete(root);
    return value;
}

TEST(SimulatedEngine, ListensThenCalibratesThenSettlesAsSlave) {
    ptpd::SimulationSettings settings;
    settings.logSyncInterval = -7;      // about 8 ms
    settings.logAnnounceInterval = -5;  // about 31 ms
    ptpd::SimulatedEngine engine(settings);
    RecordingSink sink;
    std::atomic<bool> stop{false};
    // The engine runs until told to stop, so it needs a thread of its own while the test waits for
    // its reports.
    std::thread runner([&] { EXPECT_EQ(engine.run(sink, stop), 0); });
    {
        std::unique_lock<std::mutex> lock(sink.mutex);
        // Twelve reports are what the variance checks below ask for. This must not be an ASSERT:
        // returning here would destroy a thread that is still joinable and end the whole program.
        EXPECT_TRUE(sink.changed.wait_for(lock, 20s, [&] { return sink.slaveReports >= 12; }));
    }
    stop = true;
    // Joining comes before the first unlocked read of the sink.
    runner.join();

    // Drops repeats of the same state, so listening, uncalibrated, uncalibrated, slave becomes
    // three entries. A fall back to an earlier state would add a fourth and fail the comparison.
    std::vector<PortState> states;
    for (const auto& q : sink.qualities) {
        if (states.empty() || states.back() != q.portState) states.push_back(q.portState);
    }
    EXPECT_EQ(states, (std::vector<PortState>{PortState::listening, PortState::uncalibrated,
                                              PortState::slave}));
    std::vector<uint16_t> slaveVariances;
    for (const auto& q : sink.qualities) {
        // Until SLAVE the report must claim no accuracy and give a FREERUN reason. Searching
        // backwards from position 0 can match only at the start, so the reason must begin with the
        // prefix.
        if (q.portState != PortState::slave) {
            EXPECT_EQ(q.clockAccuracy, 0xFE) << "no grandmaster accuracy before SLAVE";
            EXPECT_EQ(q.instanceClockAccuracy, 0x00) << "no own accuracy before the lock";
            EXPECT_EQ(q.reason.rfind("FREERUN: ", 0), 0u) << q.reason;
            continue;
        }
        EXPECT_EQ(q.reason.rfind("LOCKED: SLAVE on grandmaster ", 0), 0u) << q.reason;
        // The instance's own accuracy may be any code from 0x20 to 0x31 while it settles; the
        // grandmaster's must stay within 0x21 to 0x23, which is 100 ns to 1 microsecond.
        EXPECT_GE(q.instanceClockAccuracy, 0x20);
        EXPECT_LE(q.instanceClockAccuracy, 0x31);
        EXPECT_GE(q.clockAccuracy, 0x21);
        EXPECT_LE(q.clockAccuracy, 0x23);
        slaveVariances.push_back(q.offsetScaledLogVariance);
    }
    ASSERT_GE(slaveVariances.size(), 12u);
    // Neighbours may be equal but none may rise, and the last must be below the first, so a
    // variance that never moves fails as well.
    for (size_t i = 1; i < slaveVariances.size(); ++i) {
        EXPECT_LE(slaveVariances[i], slaveVariances[i - 1]);
    }
    EXPECT_LT(slaveVariances.back(), slaveVariances.front());

    ASSERT_GE(sink.offsets.size(), 10u);
    for (PortState state : sink.offsetStates) EXPECT_NE(state, PortState::listening);
    auto offsetOf = [](const ptpd::OffsetSample& s) { return std::llabs(s.tkNanos - s.trNanos); };
    // Convergence means the last offset is under a hundredth of the first: from 500000 ns it would
    // have to get below 5000 ns.
    EXPECT_LT(offsetOf(sink.offsets.back()), offsetOf(sink.offsets.front()) / 100);

    // Front and back need at least one entry, so an empty list ends the test here.
    ASSERT_FALSE(sink.metaData.empty());
    EXPECT_EQ(portStateIn(sink.metaData.front()), "LISTENING");
    EXPECT_EQ(portStateIn(sink.metaData.back()), "SLAVE");
    EXPECT_EQ(memberIn(sink.metaData.front(), "clockState"), "FREERUN");
    EXPECT_EQ(memberIn(sink.metaData.back(), "clockState"), "LOCKED");
    EXPECT_EQ(memberIn(sink.metaData.back(), "reason").rfind("LOCKED: SLAVE on grandmaster ", 0),
              0u);
    // What a host ranks grandmasters by beside the class and accuracy.
    for (const char* name : {"grandmasterPriority1", "grandmasterPriority2"}) {
        EXPECT_EQ(numberIn(sink.metaData.back(), name), 128) << name;
    }
    EXPECT_EQ(numberIn(sink.metaData.back(), "grandmasterOffsetScaledLogVariance"), 0xFFFF);
}

// The first sync and announce are 16 s away, so ending within 5 s shows that the engine notices
// the request during its wait and not only when an interval is over.
TEST(SimulatedEngine, StopsSoonAfterTheRequest) {
    ptpd::SimulationSettings settings;
    settings.logSyncInterval = 4;  // 16 s between syncs
    settings.logAnnounceInterval = 4;
    ptpd::SimulatedEngine engine(settings);
    RecordingSink sink;
    std::atomic<bool> stop{false};
    const auto begun = std::chrono::steady_clock::now();
    // run blocks the test's own thread, so the request has to come from another one.
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop = true;
    });
    EXPECT_EQ(engine.run(sink, stop), 0);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_EQ(sink.qualities.size(), 1u) << "only the LISTENING report";
}

// Whatever the interface name holds, the metadata stays one JSON object
// that names the engine, that interface and the engine's own port state.
TEST(SimulatedEngine, MetaDataCarriesAnyInterfaceNameAsText) {
    // Each name would break JSON put together without escaping, or be cut by a buffer of fixed
    // size. None holds a zero byte, which would end the text that memberIn reads back.
    const std::string names[] = {
        "x\",\"portState\":\"SLAVE",  // would close the text and forge a member
        std::string(600, 'e'),        // longer than any fixed buffer
        "eth0\nportState: SLAVE",     // a line break
        "back\\slash\x01"
        "control",  // escapes and a control byte
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ptpd::SimulationSettings settings;
        settings.interface = name;
        ptpd::SimulatedEngine engine(settings);
        RecordingSink sink;
        // Stop is set before the run begins, and the engine still reports once, which gives
        // exactly one metadata text for each name.
        const std::atomic<bool> stop{true};  // reports LISTENING, then ends
        EXPECT_EQ(engine.run(sink, stop), 0);
        ASSERT_EQ(sink.metaData.size(), 1u);
        const std::string& json = sink.metaData.front();
        EXPECT_EQ(memberIn(json, "engine"), "simulated") << json;
        // Getting the same name back after parsing shows that it was escaped as a value and added
        // no member.
        EXPECT_EQ(memberIn(json, "interface"), name) << json;
        EXPECT_EQ(portStateIn(json), "LISTENING") << json;
        // A line break in the name must appear as an escape, since a raw one would split the text
        // over two lines.
        EXPECT_EQ(json.find('\n'), std::string::npos) << "one line";
    }
}

// The code names the smallest bound that holds the offset's size, sign ignored and the bound
// included: 25 ns is still 0x20, 26 ns needs 0x21, and -1500 ns falls under 2.5 microseconds,
// 0x24. Anything beyond 10 s, such as 2e10 ns, gets 0x31.
TEST(SimulatedEngine, ClockAccuracyCodeCoversTheOffset) {
    const struct {
        double nanos;
        unsigned code;
    } cases[] = {{0, 0x20},     {25, 0x20},  {26, 0x21},    {-100, 0x21}, {1000, 0x23},
                 {-1500, 0x24}, {2e5, 0x28}, {9.9e9, 0x30}, {2e10, 0x31}};
    for (const auto& c : cases) {
        EXPECT_EQ(ptpd::clockAccuracyCodeFor(c.nanos), c.code) << c.nanos;
    }
}

}  // namespace
