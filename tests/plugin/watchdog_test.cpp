// The watchdog's report of a daemon that ended on its own, and the failure
// reports of start.
#include "plugin/watchdog.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "plugin/instance.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/syslog_capture.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/plugin/daemon_stand_in.h"
#include "tests/plugin/process_probe.h"
#include "tests/plugin/signal_recorder.h"

namespace {

using namespace std::chrono_literals;
using testhost::HostFunction;
using plugin::formatFailureReason;
using plugin::reportTRFailure;

TRInstance* slot;

const char prematureReason[] = "[TR-WATCHDOG] ptpd subprocess stopped prematurely.";

// Checks one recorded report as a whole. The instance id the host receives is the address of the
// slot variable, not the pointer stored in it.
void expectFailureReport(const testhost::HostCall& report, const std::string& reason) {
    EXPECT_EQ(report.trInstanceId, static_cast<void*>(&slot));
    EXPECT_EQ(report.quality.instanceAccuracy, -2.0);
    EXPECT_EQ(report.quality.slaveClockAccuracy, -2.0);
    EXPECT_EQ(report.quality.deviation, -2.0);
    EXPECT_EQ(report.text, reason);
}

// Gives each test an instance initialized without a configuration; a test that needs one has to
// finalize and initialize again itself.
class Watchdog : public testing::Test {
protected:
    void SetUp() override {
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_initialize(&slot, nullptr, &status);
        ASSERT_EQ(status.code, 0);
    }
    void TearDown() override {
        // A report left held would keep the watchdog, and so stop, waiting.
        testhost::releaseBlocked();
        kozeltr_finalize(&slot);
    }

    // Starts, and checks that exactly one premature-stop report arrives
    // within about a second of the daemon's end.
    void startAndExpectOneReport() {
        // Read before start, so the 4 s bound below covers the launch, the daemon's end and the
        // report together.
        const auto started = std::chrono::steady_clock::now();
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_start(&slot, &status);
        // A failed ASSERT leaves only this helper; the calling test carries on after it.
        ASSERT_EQ(status.code, 0);
        ASSERT_TRUE(testhost::waitForCalls(HostFunction::setTRQuality, 1, 10s));
        const auto reported = testhost::callsOf(HostFunction::setTRQuality).at(0);
        EXPECT_LT(reported.at - started, 4s);
        expectFailureReport(reported, prematureReason);

        // A report arrives within about a second, so 2.5 s is enough for a repeated one to show;
        // counting at once would miss it.
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(testhost::callsOf(HostFunction::setTRQuality).size(), 1u) << "reported once only";
    }
};

TEST_F(Watchdog, DaemonEndingByItselfIsReportedOnceAndNotSignalled) {
    standin::useRole(&slot, standin::exitsAtOnce);
    const int reportsBefore =
        static_cast<int>(testhost::callsOf(HostFunction::setTRQuality).size());
    // The helper reads the first report on record and expects a total of one, so it needs a record
    // that is still empty.
    ASSERT_EQ(reportsBefore, 0);
    startAndExpectOneReport();
    // Has to be read before stop, after which the pid reads -1.
    const pid_t pid = kotrtest_getPtpdPid(&slot);
    EXPECT_TRUE(processprobe::isCollected(pid)) << "the watchdog collected it";

    kozeltr_stop(&slot);
    EXPECT_TRUE(signalrecorder::sentTo(pid).empty()) << "a collected pid is never signalled";
    EXPECT_EQ(kotrtest_getPtpdPid(&slot), -1);
    EXPECT_EQ(testhost::callsOf(HostFunction::setTRQuality).size(), 1u);
}

// The death falls into the watchdog's wait rather than before its first.
TEST_F(Watchdog, DaemonKilledWhileWatchedIsReportedOnceAndNotSignalledAgain) {
    standin::ReportDirectory reports;
    standin::useRole(&slot, standin::endsOnTerm, &reports);
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_start(&slot, &status);
    ASSERT_EQ(status.code, 0);
    standin::Report report;
    ASSERT_TRUE(reports.waitForReport(&slot, 20s, &report));
    std::this_thread::sleep_for(100ms);

    // Past the recorder: only the plug-in's own signals are recorded.
    ASSERT_EQ(syscall(SYS_kill, report.pid, SIGKILL), 0);
    ASSERT_TRUE(testhost::waitForCalls(HostFunction::setTRQuality, 1, 10s));
    expectFailureReport(testhost::callsOf(HostFunction::setTRQuality).at(0), prematureReason);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(testhost::callsOf(HostFunction::setTRQuality).size(), 1u) << "reported once only";
    EXPECT_TRUE(processprobe::isCollected(report.pid)) << "the watchdog collected it";

    kozeltr_stop(&slot);
    EXPECT_TRUE(signalrecorder::sentTo(report.pid).empty());
    EXPECT_EQ(kotrtest_getPtpdPid(&slot), -1);
}

// Stop runs in a second thread because it blocks until the held report is let go, and this thread
// has to stay free to release it. The flag must still be false before the release, and the join
// shows that stop returns after it.
TEST_F(Watchdog, StopDuringAReportWaitsForItAndSendsNoSignal) {
    standin::useRole(&slot, standin::exitsAtOnce);
    // Set before start: the daemon exits at once, and its report could otherwise pass through the
    // host before the hold is in place.
    testhost::holdCalls(HostFunction::setTRQuality);
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_start(&slot, &status);
    ASSERT_EQ(status.code, 0);
    const pid_t pid = kotrtest_getPtpdPid(&slot);
    // Recorded, and now held inside the host.
    ASSERT_TRUE(testhost::waitForCalls(HostFunction::setTRQuality, 1, 10s));

    std::atomic<bool> stopped{false};
    std::thread stopper([&stopped] {
        kozeltr_stop(&slot);
        stopped = true;
    });
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(stopped) << "stop returned while the report was still in the host";
    testhost::releaseBlocked();
    stopper.join();

    EXPECT_TRUE(signalrecorder::sentTo(pid).empty()) << "the watchdog had collected it";
    EXPECT_EQ(kotrtest_getPtpdPid(&slot), -1);
    EXPECT_EQ(slot->watchdog, nullptr);
    EXPECT_EQ(testhost::callsOf(HostFunction::setTRQuality).size(), 1u);
}

// Start gives code 0 although the file cannot be run, since exec fails only in the process already
// forked. The host therefore hears of a premature stop, not of a failed start.
TEST_F(Watchdog, DaemonThatCannotBeExecutedStartsAndIsReported) {
    standin::ReportDirectory dir;
    const std::string notExecutable = dir.path() + "/ptpd_wrapper";
    std::ofstream(notExecutable) << "not a program\n";
    // Mode 0644 has no execute bit at all, so exec is refused even for root.
    chmod(notExecutable.c_str(), 0644);
    ASSERT_EQ(kotrtest_setSubprocArgv0(&slot, notExecutable.c_str()), 0);
    startAndExpectOneReport();
    kozeltr_stop(&slot);
    EXPECT_TRUE(signalrecorder::all().empty());
}

// The report alone cannot tell why; the log names the exec's errno.
TEST_F(Watchdog, DaemonThatCannotBeExecutedIsLoggedWithTheReason) {
    standin::ReportDirectory dir;
    const std::string notExecutable = dir.path() + "/ptpd_wrapper";
    std::ofstream(notExecutable) << "not a program\n";
    chmod(notExecutable.c_str(), 0644);
    // On Linux a single argument or environment string may take 32 pages, which is 131072 bytes
    // with 4 KiB pages. More than 200000 characters exceed that, and exec gives E2BIG.
    const std::string huge = "{\"configDumpFile\": \"" + std::string(200000, 'x') + "\"}";
    // Each case leaves one cause for the failure: the first names a program that can run, so only
    // the size stands in its way, and the other two pass an empty configuration object.
    const struct {
        const char* what;
        std::string configuration;
        std::string path;
        int errorNumber;
    } cases[] = {
        {"configuration too large", huge, testsupport::testBinaryPath(), E2BIG},
        {"not executable", "{}", notExecutable, EACCES},
        {"missing", "{}", dir.path() + "/missing", ENOENT},
    };
    // Host calls are not cleared between the cases, so the count to wait for grows from 1 to 3 and
    // back() gives the newest report.
    size_t reports = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::clearSyslog();
        // The configuration is handed over at initialize, so the instance of the fixture, and
        // later that of the previous case, has to go first.
        kozeltr_finalize(&slot);
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_initialize(&slot, c.configuration.c_str(), &status);
        ASSERT_EQ(status.code, 0);
        ASSERT_EQ(kotrtest_setSubprocArgv0(&slot, c.path.c_str()), 0);
        kozeltr_start(&slot, &status);
        ASSERT_EQ(status.code, 0);
        ASSERT_TRUE(testhost::waitForCalls(HostFunction::setTRQuality, ++reports, 10s));
        expectFailureReport(testhost::callsOf(HostFunction::setTRQuality).back(), prematureReason);

        const auto lines = testsupport::syslogLinesContaining("could not be executed");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, LOG_ERR);
        // A path longer than 64 characters is matched by its first 64 only, so a log line that
        // cuts it off after that still passes.
        EXPECT_NE(lines[0].text.find(c.path.substr(0, 64)), std::string::npos) << lines[0].text;
        EXPECT_NE(lines[0].text.find(std::string(std::strerror(c.errorNumber)) + " (errno " +
                                     std::to_string(c.errorNumber) + ")"),
                  std::string::npos)
            << lines[0].text;
        EXPECT_NE(lines[0].text.find(standin::instanceIdText(&slot)), std::string::npos);
        kozeltr_stop(&slot);
    }
    EXPECT_TRUE(signalrecorder::all().empty());
}

// Calls reportTRFailure directly, without a daemon. The host answers with an error that has
// details attached; as the function takes only a slot and a reason, there is no caller's status to
// pass them on in, and the plug-in has to release them itself.
TEST_F(Watchdog, DetailsTheHostLeavesInTheReportAreReleased) {
    const testhost::HostAnswer refusal{koapalerr_invalidParameter,
                                       std::string("{\"why\":\"test\"}")};
    testhost::setAnswer(HostFunction::setTRQuality, refusal);
    reportTRFailure(&slot, "some reason");
    ASSERT_EQ(testhost::callsOf(HostFunction::setTRQuality).size(), 1u);
    expectFailureReport(testhost::callsOf(HostFunction::setTRQuality)[0], "some reason");
    EXPECT_EQ(testhost::detailReleases(), 1);
}

TEST(FailureReason, CarriesCodeAndSystemText) {
    char buffer[256];
    formatFailureReason(buffer, sizeof buffer, "[TR] Failed to fork a sub process.", EAGAIN);
    EXPECT_EQ(std::string(buffer), std::string("[TR] Failed to fork a sub process. -- code = ") +
                                       std::to_string(EAGAIN) + ": " + std::strerror(EAGAIN) + " ");
    char small[16];
    formatFailureReason(small, sizeof small, "[TR] Failed to start watchdog thread.", -52008);
    EXPECT_EQ(std::string(small), "[TR] Failed to ");
}

// In a child: an unprivileged user with a process limit of 0 cannot fork.
MARLET_CHILD_ROLE(startWithoutProcessesLeft) {
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_initialize(&slot, nullptr, &status);
    CHILD_CHECK(status.code == 0);
    const struct rlimit none = {0, 0};
    CHILD_CHECK(setrlimit(RLIMIT_NPROC, &none) == 0);
    // The group ids go first, because a process that has given up root may no longer change them.
    // Giving up root is also what makes the limit count, since root is exempt from RLIMIT_NPROC.
    CHILD_CHECK(setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0);
    kozeltr_start(&slot, &status);
    const auto reports = testhost::callsOf(HostFunction::setTRQuality);
    std::printf("code %d\npid %d\nreports %zu\n", status.code, kotrtest_getPtpdPid(&slot),
                reports.size());
    for (const auto& report : reports) {
        std::printf("reason [%s] quality %g %g %g\n", report.text.c_str(),
                    report.quality.instanceAccuracy, report.quality.slaveClockAccuracy,
                    report.quality.deviation);
    }
    // Stop and finalize also run after the failed start, with no daemon to end; a crash here would
    // show in the exit status that the parent checks.
    kozeltr_stop(&slot);
    kozeltr_finalize(&slot);
    // _exit does not flush stdio, so without this the lines above could be lost when stdout is a
    // pipe.
    std::fflush(stdout);
    // Leak checking at exit would need a process of its own.
    _exit(0);
}

TEST(WatchdogForkFailure, GivesOsFaultAndOneReport) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user id";
    const auto result = testsupport::runChildRole("startWithoutProcessesLeft");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string expected =
        std::string("code -52008\npid -1\nreports 1\n") +
        "reason [[TR] Failed to fork a sub process. -- code = " + std::to_string(EAGAIN) + ": " +
        std::strerror(EAGAIN) + " ] quality -2 -2 -2\n";
    EXPECT_EQ(result.output, expected);
}

}  // namespace
