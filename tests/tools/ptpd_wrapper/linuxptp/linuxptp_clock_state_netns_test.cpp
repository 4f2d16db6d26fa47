// The clock state end to end: a real ptp4l master and the engine's own
// ptp4l in network namespaces, and the faults that must move the state
// away from LOCKED and back: the engine's ptp4l frozen (SIGSTOP) briefly
// and for longer than the restart bound, killed, its run directory
// removed, and the master gone.  Every wait polls, with generous bounds.
// Real time kept: real ptp4l processes take their real sync, announce and time-out seconds.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/tools/ptpd_wrapper/linuxptp/netns_engine.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"
#include "tests/tools/ptpd_wrapper/linuxptp/recording_sink.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"

namespace {

using namespace std::chrono;
using linuxptptest::EngineInNamespace;
using linuxptptest::MasterPtp4l;
using linuxptptest::RecordingSink;
using linuxptptest::slaveOnlyCommandLine;
using linuxptptest::uniqueMasterIdentity;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::function<bool(const ptpd::QualityReport&)> inState(const std::string& word) {
    return [word](const ptpd::QualityReport& quality) {
        return startsWith(quality.reason, word + ": ");
    };
}

// A number member of a JSON text, or none.
std::optional<double> numberIn(const std::string& json, const char* name) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(root, name);
    std::optional<double> value;
    if (cJSON_IsNumber(member)) value = member->valuedouble;
    cJSON_Delete(root);
    return value;
}

// Polls condition every 20 ms; false after bound.
template <typename Condition>
bool eventually(Condition condition, milliseconds bound) {
    const auto deadline = steady_clock::now() + bound;
    while (!condition()) {
        if (steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

class ClockStateEndToEnd : public linuxptptest::NetnsFixture<> {
protected:
    void SetUp() override {
        linuxptptest::NetnsFixture<>::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        master_.emplace(*pair_, dir_, uniqueMasterIdentity());
    }
    void TearDown() override {
        engine_.reset();
        master_.reset();
        linuxptptest::NetnsFixture<>::TearDown();
    }

    // Starts the engine and waits until its clock is LOCKED.
    void startLocked(std::chrono::seconds holdover = std::chrono::seconds(10)) {
        ptpd::DaemonConfig config = linuxptpConfig();
        config.holdoverSeconds = holdover;
        engine_.emplace(pair_->slaveNamespace(),
                        slaveOnlyCommandLine(*pair_, "clk" + std::to_string(getpid())), config);
        ASSERT_TRUE(sink().waitForQuality(inState("LOCKED"), seconds(40))) << "never LOCKED";
    }

    RecordingSink& sink() { return engine_->sink(); }

    // The engine's ptp4l: the process started with a configuration in the
    // run directory (the master's lives elsewhere).
    pid_t enginePtp4l() const {
        std::vector<pid_t> found = linuxptptest::processesMentioning(runDirectory() + "/ptp4l-");
        return found.size() == 1 ? found.front() : -1;
    }

    // The last metadata's count of ptp4l restarts.
    double restarts() {
        auto metaData = sink().metaData();
        if (metaData.empty()) return 0;
        return numberIn(metaData.back().value, "ptp4lRestarts").value_or(-1);
    }

    // Every relayed sample was fresh when it reached the sink: measured no
    // longer ago than the 4.5 s a LOCKED clock allows at one Sync a second
    // (plus the time the relay itself took).
    void expectNoStaleSample() {
        for (const auto& sample : sink().offsets()) {
            const int64_t arrivedNs =
                duration_cast<nanoseconds>(sample.wallAt.time_since_epoch()).count();
            EXPECT_LT(arrivedNs - sample.value.tkNanos, 4'700'000'000LL)
                << "a sample measured " << (arrivedNs - sample.value.tkNanos) / 1e9
                << " s earlier was relayed";
        }
    }

    // The time the first quality in state word arrived after since, or none
    // within bound.
    std::optional<steady_clock::time_point> stateAfter(const std::string& word,
                                                       steady_clock::time_point since,
                                                       milliseconds bound) {
        steady_clock::time_point at;
        if (!sink().waitForQuality(inState(word), bound, &at, since)) return std::nullopt;
        return at;
    }

    std::optional<MasterPtp4l> master_;
    std::optional<EngineInNamespace> engine_;
};

double secondsBetween(steady_clock::time_point from, steady_clock::time_point to) {
    return duration<double>(to - from).count();
}

TEST_F(ClockStateEndToEnd, Ptp4lFrozenBrieflyIsHoldoverThenLockedWithoutAStaleSample) {
    ASSERT_NO_FATAL_FAILURE(startLocked());
    const pid_t ptp4l = enginePtp4l();
    ASSERT_GT(ptp4l, 0);
    const auto frozen = steady_clock::now();
    ASSERT_EQ(::kill(ptp4l, SIGSTOP), 0);
    auto holdover = stateAfter("HOLDOVER", frozen, seconds(6));
    ASSERT_TRUE(holdover) << "no HOLDOVER while ptp4l is frozen";
    // Two seconds of silence, and the time a request takes to time out.
    EXPECT_LT(secondsBetween(frozen, *holdover), 4.0);
    const ptpd::QualityReport held = sink().qualities().back().value;
    EXPECT_NE(held.reason.find("ptp4l does not answer"), std::string::npos) << held.reason;
    std::this_thread::sleep_until(frozen + seconds(5));  // the length of the fault itself
    const auto resumed = steady_clock::now();
    ASSERT_EQ(::kill(ptp4l, SIGCONT), 0);
    auto locked = stateAfter("LOCKED", resumed, seconds(15));
    ASSERT_TRUE(locked) << "not LOCKED again after SIGCONT";
    EXPECT_EQ(enginePtp4l(), ptp4l) << "under the restart bound ptp4l stays";
    EXPECT_EQ(restarts(), 0);
    ASSERT_TRUE(eventually(
        [&] { return !sink().offsets().empty() && sink().offsets().back().at > *locked; },
        seconds(10)));
    expectNoStaleSample();
    EXPECT_EQ(engine_->finish(), 0);
}

TEST_F(ClockStateEndToEnd, Ptp4lFrozenPastTheBoundIsStartedAgain) {
    ASSERT_NO_FATAL_FAILURE(startLocked(std::chrono::seconds(60)));
    const pid_t ptp4l = enginePtp4l();
    ASSERT_GT(ptp4l, 0);
    const auto frozen = steady_clock::now();
    ASSERT_EQ(::kill(ptp4l, SIGSTOP), 0);
    ASSERT_TRUE(stateAfter("HOLDOVER", frozen, seconds(6)));
    // Ten seconds without an answer: ptp4l is replaced.
    steady_clock::time_point restarted;
    ASSERT_TRUE(eventually(
        [&] {
            restarted = steady_clock::now();
            return restarts() == 1;
        },
        seconds(25)))
        << "ptp4l was not started again";
    EXPECT_GT(secondsBetween(frozen, restarted), 9.0);
    EXPECT_LT(secondsBetween(frozen, restarted), 18.0);
    ASSERT_TRUE(
        eventually([&] { return enginePtp4l() > 0 && enginePtp4l() != ptp4l; }, seconds(10)));
    // The frozen one is gone: SIGCONT finds no process, or one that ends.
    ASSERT_TRUE(eventually([&] { return ::kill(ptp4l, 0) != 0; }, seconds(10)));
    ASSERT_TRUE(stateAfter("LOCKED", restarted, seconds(40))) << "not LOCKED after the restart";
    EXPECT_EQ(restarts(), 1);
    expectNoStaleSample();
    EXPECT_EQ(engine_->finish(), 0);
}

TEST_F(ClockStateEndToEnd, KilledPtp4lIsStartedAgainAndMeasures) {
    ASSERT_NO_FATAL_FAILURE(startLocked(std::chrono::seconds(60)));
    const pid_t ptp4l = enginePtp4l();
    ASSERT_GT(ptp4l, 0);
    const auto killed = steady_clock::now();
    ASSERT_EQ(::kill(ptp4l, SIGKILL), 0);
    auto holdover = stateAfter("HOLDOVER", killed, seconds(5));
    ASSERT_TRUE(holdover);
    EXPECT_LT(secondsBetween(killed, *holdover), 2.0) << "an ended ptp4l answers nothing at once";
    ASSERT_TRUE(eventually([&] { return restarts() == 1; }, seconds(15)));
    const size_t before = sink().offsets().size();
    ASSERT_TRUE(stateAfter("LOCKED", killed, seconds(40))) << "not LOCKED after the restart";
    EXPECT_TRUE(eventually([&] { return sink().offsets().size() >= before + 3; }, seconds(15)))
        << "measurement did not resume";
    EXPECT_EQ(engine_->finish(), 0);
}

TEST_F(ClockStateEndToEnd, RemovedRunDirectoryComesBackAndMeasurementResumes) {
    ASSERT_NO_FATAL_FAILURE(startLocked(std::chrono::seconds(60)));
    const auto removed = steady_clock::now();
    std::filesystem::remove_all(runDirectory());
    ASSERT_TRUE(stateAfter("HOLDOVER", removed, seconds(6))) << "no HOLDOVER with the socket gone";
    ASSERT_TRUE(eventually([&] { return restarts() == 1; }, seconds(25)))
        << "ptp4l was not started again";
    ASSERT_TRUE(
        eventually([&] { return std::filesystem::is_directory(runDirectory()); }, seconds(5)));
    const size_t before = sink().offsets().size();
    ASSERT_TRUE(stateAfter("LOCKED", removed, seconds(40))) << "not LOCKED after the restart";
    EXPECT_TRUE(eventually([&] { return sink().offsets().size() >= before + 3; }, seconds(15)))
        << "measurement did not resume";
    expectNoStaleSample();
    EXPECT_EQ(engine_->finish(), 0);
}

TEST_F(ClockStateEndToEnd, MasterLostIsHoldoverForHoldoverSecondsThenFreeRunning) {
    ASSERT_NO_FATAL_FAILURE(startLocked(std::chrono::seconds(2)));
    const uint8_t lockedAccuracy = sink().qualities().back().value.instanceClockAccuracy;
    EXPECT_GE(lockedAccuracy, 0x20);
    EXPECT_LE(lockedAccuracy, 0x31);
    const auto lost = steady_clock::now();
    master_->stop();
    auto holdover = stateAfter("HOLDOVER", lost, seconds(10));
    ASSERT_TRUE(holdover) << "no HOLDOVER after the master went";
    const ptpd::QualityReport held = sink().qualities().back().value;
    EXPECT_GT(held.instanceClockAccuracy, lockedAccuracy) << "HOLDOVER must look worse than LOCKED";
    EXPECT_LE(held.instanceClockAccuracy, 0x31);
    auto freerun = stateAfter("FREERUN", *holdover, seconds(10));
    ASSERT_TRUE(freerun) << "HOLDOVER did not end";
    EXPECT_GT(secondsBetween(*holdover, *freerun), 1.8);
    EXPECT_LT(secondsBetween(*holdover, *freerun), 4.0);
    const ptpd::QualityReport free = sink().qualities().back().value;
    EXPECT_EQ(free.instanceClockAccuracy, 0x00) << "FREERUN has no accuracy, never 0xFE";
    EXPECT_NE(free.reason.find("holdover of 2 s over"), std::string::npos) << free.reason;
    ASSERT_TRUE(eventually(
        [&] {
            return sink().metaData().back().value.find("\"clockState\":\"FREERUN\"") !=
                   std::string::npos;
        },
        seconds(2)));
    EXPECT_NE(sink().metaData().back().value.find("\"reason\":\"" + free.reason + "\""),
              std::string::npos);
    EXPECT_EQ(engine_->finish(), 0);
}

}  // namespace
