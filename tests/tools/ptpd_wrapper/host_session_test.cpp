// ptpd_wrapper started by the plug-in in this test process, the recording
// test host answering its calls: what the daemon does when the instance's
// session goes away for good, and that the thread that started it may end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "marlet/trsubproc_server.h"
#include "tests/common/temporary_directory.h"
#include "tests/fixtures/test_host/test_host.h"

namespace {

using namespace std::chrono_literals;
using testhost::HostFunction;

const char watchdogReason[] = "[TR-WATCHDOG] ptpd subprocess stopped prematurely.";

int watchdogReports() {
    int count = 0;
    for (const testhost::HostCall& call : testhost::callsOf(HostFunction::setTRQuality)) {
        if (call.text == watchdogReason && call.quality.instanceAccuracy == -2.0) ++count;
    }
    return count;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// One instance running the real ptpd_wrapper on the simulated engine, with
// the daemon's configuration file and status file in a scratch folder.
class DaemonUnderTestHost : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::reset();
        ASSERT_FALSE(dir_.path().empty());
        const std::string config =
            dir_.write("ptp.conf", "engine = simulated\nhostUnreachableLimit = " +
                                       std::to_string(unreachableLimitSeconds) +
                                       "\nrunDirectory = " + dir_.file("run") + "\n");
        const std::string configuration =
            "{\"interface\":\"eth0\",\"logSyncInterval\":-3,"
            "\"statusFile\":\"" +
            dir_.file("eth0.status") + "\",\"configFile\":\"" + config + "\"}";
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_initialize(&slot_, configuration.c_str(), &status);
        if (status.json != nullptr) status.reallocate(&status, 0);
        ASSERT_EQ(status.code, 0);
        ASSERT_EQ(kotrtest_setSubprocArgv0(&slot_, PTPD_WRAPPER_PATH), 0);
    }
    void TearDown() override {
        if (slot_ == nullptr) return;
        kozeltr_stop(&slot_);
        kozeltr_finalize(&slot_);
    }
    void start() {
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_start(&slot_, &status);
        if (status.json != nullptr) status.reallocate(&status, 0);
        EXPECT_EQ(status.code, 0);
    }
    size_t adjustments() const { return testhost::callsOf(HostFunction::adjustTime).size(); }

    static constexpr int unreachableLimitSeconds = 2;
    testsupport::TemporaryDirectory dir_;
    TRInstance* slot_ = nullptr;
};

// Real time kept: the shortest unreachable limit the daemon takes, then its watchdog.
TEST_F(DaemonUnderTestHost, SessionGoneForGoodEndsTheDaemonAfterTheLimitWithOneReport) {
    start();
    ASSERT_TRUE(testhost::waitForCalls(HostFunction::adjustTime, 3, 10s));
    trsubprocServer_stopServer(&slot_);
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([] { return watchdogReports() > 0; }, 30s))
        << "the daemon went on without its host";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    std::printf("from the session's end to the failure report: %.2f s (limit %d s)\n", seconds,
                unreachableLimitSeconds);
    EXPECT_GE(seconds, unreachableLimitSeconds - 0.5);
    // The limit, a reconnect interval, and the watchdog's second.
    EXPECT_LE(seconds, unreachableLimitSeconds + 10.0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(watchdogReports(), 1);
}

// The kernel's parent-death signal follows the thread that forked; a host
// may start an instance from a thread that ends soon after.
TEST_F(DaemonUnderTestHost, OutlivesTheHostThreadThatStartedIt) {
    std::thread([this] { start(); }).join();
    ASSERT_TRUE(testhost::waitForCalls(HostFunction::adjustTime, 3, 10s));
    const size_t before = adjustments();
    // Four more syncs (half a second at 8 Hz) from a daemon that lives on.
    EXPECT_TRUE(waitFor([this, before] { return adjustments() >= before + 4; }, 10s));
    EXPECT_EQ(watchdogReports(), 0);
    const pid_t daemon = kotrtest_getPtpdPid(&slot_);
    ASSERT_GT(daemon, 0);
    EXPECT_EQ(kill(daemon, 0), 0);
}

}  // namespace
