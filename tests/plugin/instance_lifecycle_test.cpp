// Initialize, start, stop and finalize of an instance, with the test binary
// standing in for the PTP daemon.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "plugin/instance.h"
#include "rpc/server_map.h"
#include "support/kosysq/product_paths.h"
#include "tests/common/syslog_capture.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/plugin/daemon_stand_in.h"
#include "tests/plugin/process_probe.h"
#include "tests/plugin/signal_recorder.h"

namespace {

using namespace std::chrono_literals;
using testhost::HostFunction;
using processprobe::isCollected;
using plugin::instanceCount;

// Slots live in the binary's data, so their addresses (the instance IDs
// in socket names) differ between test processes.
TRInstance* slots[4];

// Drives instances through the plug-in's C interface and compares several views of the outcome:
// the fields of TRInstance, the daemon's own report, the signals recorded, the captured syslog and
// the calls made to the test host. A typical test initializes a slot, starts it with
// startReporting, which returns once the daemon has reported, and then stops or finalizes it. The
// slots and instanceCount belong to the whole process, so TearDown empties the slots and instance
// numbers are checked relative to the count read beforehand.
std::vector<int> signalsSentTo(pid_t pid) {
    std::vector<int> signals;
    for (const auto& sent : signalrecorder::sentTo(pid)) signals.push_back(sent.signal);
    return signals;
}

class Lifecycle : public testing::Test {
protected:
    // Several tests require an empty syslog or an exact number of lines, so what was captured
    // earlier must go first.
    void SetUp() override { testsupport::clearSyslog(); }
    void TearDown() override {
        // Finalizing an empty slot just returns, so a test may finalize its own slots. For a test
        // that ended early this also stops a daemon still running.
        for (TRInstance*& slot : slots) kozeltr_finalize(&slot);
    }

    // A failed ASSERT returns from this helper only; the calling test goes on.
    static void initialize(TRInstance** slot, const char* configuration = nullptr) {
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_initialize(slot, configuration, &status);
        ASSERT_EQ(status.code, 0);
        ASSERT_NE(*slot, nullptr);
    }

    // Starts the instance in a reporting role and waits for the report.
    void startReporting(TRInstance** slot, const char* role, standin::Report* report) {
        // The role must be set before the start, because it applies to the instance's next start.
        standin::useRole(slot, role, &reports);
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_start(slot, &status);
        ASSERT_EQ(status.code, 0);
        // Waiting matters for the stop tests: ignoresTerm ignores SIGTERM before it reports, so a
        // stop sent after the report cannot arrive too early.
        ASSERT_TRUE(reports.waitForReport(slot, 20s, report));
    }

    // Destroyed with the fixture, after TearDown has finalized the instances, so the directory
    // outlasts the daemons that write into it.
    standin::ReportDirectory reports;
};

// Adds a slash only where one is needed: "/a" and "/a/" both give "/a/name", and an empty
// directory gives the bare name.
std::string joined(const std::string& dir, const char* name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Relies on the null pointer that ends argv, which is not counted.
int countArgs(char** argv) {
    int n = 0;
    while (argv[n] != nullptr) ++n;
    return n;
}

TEST_F(Lifecycle, NullOrEmptyConfigurationGivesTheDefaultCommandLine) {
    for (const char* configuration : {static_cast<const char*>(nullptr), "", "{}"}) {
        SCOPED_TRACE(configuration ? configuration : "null");
        // Read before initialize, because the instance takes the current count as its number and
        // then raises it by one.
        const int32_t number = instanceCount;
        initialize(&slots[0], configuration);
        TRInstance* instance = slots[0];
        EXPECT_EQ(instance->pid, -1);
        EXPECT_EQ(instance->watchdog, nullptr);
        // The program path, the four entries checked below and 28 more.
        ASSERT_EQ(countArgs(instance->argv), 33);
        EXPECT_EQ(instance->argv[0], joined(timeReferencesDir(), "ptpd_wrapper"));
        EXPECT_STREQ(instance->argv[1], "instID");
        EXPECT_EQ(instance->argv[2], standin::instanceIdText(&slots[0]));
        EXPECT_STREQ(instance->argv[3], "rpcServerInst");
        EXPECT_EQ(instance->argv[4], std::to_string(number));
        EXPECT_EQ(instanceCount, number + 1);
        kozeltr_finalize(&slots[0]);
        EXPECT_EQ(slots[0], nullptr);
    }
}

TEST_F(Lifecycle, FailedInitializeUsesNoNumberAndLeavesNoSession) {
    initialize(&slots[0]);
    // The first instance holds this number, so the count now stands one above it and must stay
    // there through the failures below.
    const int first = std::stoi(slots[0]->argv[4]);

    // A key in the wrong case, a string where an integer is expected, and text that is not JSON.
    for (const char* bad : {"{\"Priority1\": 1}", "{\"priority1\": \"1\"}", "{not json"}) {
        SCOPED_TRACE(bad);
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_initialize(&slots[1], bad, &status);
        EXPECT_EQ(status.code, koapalerr_invalidParameter);
        EXPECT_EQ(slots[1], nullptr);
        EXPECT_EQ(instanceCount, first + 1);
    }
    // The same slot initializes afterwards: no session was left behind for
    // its ID, and it gets the next number.
    initialize(&slots[1]);
    EXPECT_EQ(slots[1]->argv[4], std::to_string(first + 1));
}

TEST_F(Lifecycle, InitializeWithoutASlotIsRefusedBeforeAnythingStarts) {
    const int32_t number = instanceCount;
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_initialize(nullptr, "{}", &status);
    EXPECT_EQ(status.code, koapalerr_invalidParameter);
    EXPECT_EQ(instanceCount, number);
    EXPECT_FALSE(rpc::hasSession(nullptr));
    EXPECT_TRUE(testsupport::syslogLines().empty());
}

TEST_F(Lifecycle, StatusHoldingAnErrorChangesNothing) {
    const int32_t number = instanceCount;
    koerr_Status failed = KOERR_STATUS_INIT;
    failed.code = koapalerr_osFault;
    kozeltr_initialize(&slots[0], "{}", &failed);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(instanceCount, number);
    EXPECT_EQ(failed.code, koapalerr_osFault);

    initialize(&slots[0]);
    // The slot is initialized by now, so only the error already in the status can hold back this
    // start.
    kozeltr_start(&slots[0], &failed);
    EXPECT_EQ(slots[0]->pid, -1);
    EXPECT_EQ(slots[0]->watchdog, nullptr);
    EXPECT_TRUE(signalrecorder::all().empty());
}

TEST_F(Lifecycle, StatusHoldingAWarningStillInitializesAndStarts) {
    const int32_t number = instanceCount;
    koerr_Status warned = KOERR_STATUS_INIT;
    // A positive code counts as a warning; both calls must do their work and leave the 7 in place.
    warned.code = 7;
    kozeltr_initialize(&slots[0], "{}", &warned);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_EQ(warned.code, 7);
    EXPECT_EQ(instanceCount, number + 1);

    standin::useRole(&slots[0], standin::endsOnTerm, &reports);
    kozeltr_start(&slots[0], &warned);
    EXPECT_EQ(warned.code, 7);
    EXPECT_GT(kotrtest_getPtpdPid(&slots[0]), 0);
    kozeltr_stop(&slots[0]);
    EXPECT_EQ(kotrtest_getPtpdPid(&slots[0]), -1);
}

TEST_F(Lifecycle, StartOnAnEmptySlotIsAnInvalidParameter) {
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_start(&slots[0], &status);
    EXPECT_EQ(status.code, koapalerr_invalidParameter);
}

TEST_F(Lifecycle, PidHookFollowsTheDaemonThatEndsOnTerm) {
    initialize(&slots[0]);
    EXPECT_EQ(kotrtest_getPtpdPid(&slots[0]), -1);
    standin::Report report;
    startReporting(&slots[0], standin::endsOnTerm, &report);
    const pid_t pid = kotrtest_getPtpdPid(&slots[0]);
    // The report carries the pid the daemon sees for itself, so the hook must name that very
    // process and not one in between.
    EXPECT_EQ(pid, report.pid);

    kozeltr_stop(&slots[0]);
    EXPECT_EQ(kotrtest_getPtpdPid(&slots[0]), -1);
    EXPECT_TRUE(isCollected(pid));
    // The whole list is compared, so a SIGKILL after the SIGTERM would fail here.
    EXPECT_EQ(signalsSentTo(pid), std::vector<int>{SIGTERM});
    EXPECT_TRUE(testsupport::syslogLines().empty());
    EXPECT_TRUE(testhost::callsOf(HostFunction::setTRQuality).empty()) << "a stop is not premature";
}

// Hosts that take their signals with sigwait or signalfd block them in
// every thread; a daemon started from such a thread must still end on the
// stop's SIGTERM rather than wait out the bound and be killed.
TEST_F(Lifecycle, DaemonStartedFromAThreadThatBlocksTermStillEndsOnTerm) {
    initialize(&slots[0]);
    standin::useRole(&slots[0], standin::endsOnTerm, &reports);
    // The signal mask belongs to a thread and passes to the processes it starts. Using a separate
    // thread keeps the test's own mask unchanged, and join ensures that the start has returned
    // before the slot is used again.
    std::thread([] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGINT);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_start(&slots[0], &status);
        EXPECT_EQ(status.code, 0);
    }).join();
    standin::Report report;
    ASSERT_TRUE(reports.waitForReport(&slots[0], 20s, &report));

    const auto before = std::chrono::steady_clock::now();
    kozeltr_stop(&slots[0]);
    // Below the ten seconds after which a stop kills the daemon, so a SIGTERM left blocked in the
    // daemon would show up here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 8s);
    EXPECT_EQ(signalsSentTo(report.pid), std::vector<int>{SIGTERM});
    EXPECT_TRUE(testsupport::syslogLinesContaining("SIGKILL").empty());
    EXPECT_TRUE(testhost::callsOf(HostFunction::setTRQuality).empty());
}

TEST_F(Lifecycle, DaemonGetsTheCommandLineOfItsInstance) {
    initialize(&slots[0], "{\"priority1\": 100, \"interface\": \"eth7\"}");
    standin::Report report;
    startReporting(&slots[0], standin::endsOnTerm, &report);
    // The report leaves out the program path, so args[i] corresponds to argv[i + 1]: args[3] is
    // the instance number in argv[4]. Eight entries are needed for the highest index read, 7.
    ASSERT_GE(report.args.size(), 8u);
    EXPECT_EQ(report.args[0], "instID");
    EXPECT_EQ(report.args[1], standin::instanceIdText(&slots[0]));
    EXPECT_EQ(report.args[3], slots[0]->argv[4]);
    // Configured values follow the four identifying entries, here in the order of the
    // configuration text.
    EXPECT_EQ(report.args[4], "priority1");
    EXPECT_EQ(report.args[5], "100");
    EXPECT_EQ(report.args[6], "interface");
    EXPECT_EQ(report.args[7], "eth7");
}

TEST_F(Lifecycle, DaemonSeesOnlyTheStandardDescriptors) {
    initialize(&slots[0]);
    initialize(&slots[1]);  // a second session's listening socket is open too
    // Neither the pipe nor the file is opened with close-on-exec, so the daemon would inherit them
    // unless the start keeps them from it.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int file = open("/proc/self/status", O_RDONLY);
    ASSERT_GE(file, 0);

    standin::Report report;
    startReporting(&slots[0], standin::endsOnTerm, &report);
    EXPECT_EQ(report.descriptors, (std::vector<int>{0, 1, 2}));
    // The host keeps its own descriptors.
    EXPECT_EQ(fcntl(file, F_GETFD), 0);
    // Zero means open with close-on-exec unset, so the start has neither closed the descriptor nor
    // changed its flag; a closed one would give -1.
    EXPECT_EQ(fcntl(pipeFds[1], F_GETFD), 0);
    close(file);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(Lifecycle, SecondStartIsRefusedAndKeepsTheFirstDaemon) {
    initialize(&slots[0]);
    standin::Report report;
    startReporting(&slots[0], standin::endsOnTerm, &report);
    // Kept for comparison: a refused start must not replace the running watchdog.
    nKOAPAL200_tThread* watchdog = slots[0]->watchdog;

    koerr_Status again = KOERR_STATUS_INIT;
    kozeltr_start(&slots[0], &again);
    EXPECT_EQ(again.code, marleterr_alreadyPresent);
    EXPECT_EQ(kotrtest_getPtpdPid(&slots[0]), report.pid);
    EXPECT_EQ(slots[0]->watchdog, watchdog);

    kozeltr_stop(&slots[0]);
    EXPECT_TRUE(isCollected(report.pid));
    // After a stop the instance starts again.
    standin::Report second;
    // The report's name comes from the slot address, which is the same for both starts. Without
    // the removal the wait could return the first daemon's report, with its old pid.
    std::remove((reports.path() + "/" + standin::instanceIdText(&slots[0]) + ".report").c_str());
    startReporting(&slots[0], standin::endsOnTerm, &second);
    EXPECT_NE(second.pid, report.pid);
    kozeltr_stop(&slots[0]);
    EXPECT_TRUE(isCollected(second.pid));
}

TEST_F(Lifecycle, StopIsHarmlessWhenNeverStartedOrRepeated) {
    kozeltr_stop(&slots[0]);  // empty slot
    initialize(&slots[0]);
    kozeltr_stop(&slots[0]);
    EXPECT_EQ(kotrtest_getPtpdPid(&slots[0]), -1);

    standin::Report report;
    startReporting(&slots[0], standin::endsOnTerm, &report);
    kozeltr_stop(&slots[0]);
    kozeltr_stop(&slots[0]);
    EXPECT_EQ(kotrtest_getPtpdPid(&slots[0]), -1);
    EXPECT_EQ(slots[0]->watchdog, nullptr);
    // Four stops were made, but only the one that found a running daemon may send a signal.
    EXPECT_EQ(signalrecorder::all().size(), 1u);
}

// Real time kept: the stop's fixed 10 s from SIGTERM to SIGKILL is measured.
TEST_F(Lifecycle, DaemonIgnoringTermIsKilledAfterTenSecondsAndReaped) {
    initialize(&slots[0]);
    standin::Report report;
    startReporting(&slots[0], standin::ignoresTerm, &report);

    const auto before = std::chrono::steady_clock::now();
    kozeltr_stop(&slots[0]);
    const auto took = std::chrono::steady_clock::now() - before;

    EXPECT_GE(took, 10s);
    EXPECT_LT(took, 30s);
    EXPECT_EQ(signalsSentTo(report.pid), (std::vector<int>{SIGTERM, SIGKILL}));
    EXPECT_TRUE(isCollected(report.pid)) << "the killed daemon is reaped";
    const std::string expected =
        "Killing ptpd subprocess (pid " + std::to_string(report.pid) +
        ") using SIGKILL. TR Instance ID:" + standin::instanceIdText(&slots[0]);
    const auto lines = testsupport::syslogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    EXPECT_EQ(lines[0].text, expected);
    EXPECT_EQ(kotrtest_getPtpdPid(&slots[0]), -1);
}

TEST_F(Lifecycle, FinalizeOnAStartedInstanceStopsItFirst) {
    initialize(&slots[0]);
    standin::Report report;
    startReporting(&slots[0], standin::endsOnTerm, &report);

    kozeltr_finalize(&slots[0]);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_TRUE(isCollected(report.pid));
    EXPECT_EQ(signalsSentTo(report.pid), std::vector<int>{SIGTERM});
    // Waits the full 1.5 seconds for a call that must not come, since a watchdog that outlived the
    // finalize would report the daemon's end as premature.
    EXPECT_FALSE(testhost::waitForCalls(HostFunction::setTRQuality, 1, 1500ms));
    // The session is gone as well: the slot initializes again.
    initialize(&slots[0]);
}

TEST_F(Lifecycle, FinalizeOnAnEmptySlotReturns) {
    kozeltr_finalize(&slots[0]);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_TRUE(testsupport::syslogLines().empty());
}

// Runs without the Lifecycle fixture, so it has to finalize the slot it uses itself.
TEST(InstanceTestHooks, RefuseAnEmptySlotOrPath) {
    TRInstance* empty = nullptr;
    EXPECT_EQ(kotrtest_setSubprocArgv0(&empty, "/bin/true"), koapalerr_invalidParameter);
    EXPECT_EQ(kotrtest_getPtpdPid(&empty), -1);

    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_initialize(&slots[2], nullptr, &status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(kotrtest_setSubprocArgv0(&slots[2], nullptr), koapalerr_invalidParameter);
    // No start follows, so the path need not exist; only argv[0] changes and the arguments after
    // it stay.
    EXPECT_EQ(kotrtest_setSubprocArgv0(&slots[2], "/elsewhere/daemon"), 0);
    EXPECT_STREQ(slots[2]->argv[0], "/elsewhere/daemon");
    EXPECT_STREQ(slots[2]->argv[1], "instID");
    kozeltr_finalize(&slots[2]);
}

}  // namespace
