// The plug-in inside a host process that the test starts as a child: a
// host whose process group gets a shutdown signal, and a host started
// with its standard streams closed.  Each host role writes what it saw
// into a results file that the test reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "marlet/kozeltr.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/open_descriptors.h"
#include "tests/common/temporary_directory.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/plugin/daemon_stand_in.h"
#include "tests/plugin/process_probe.h"

namespace {

using namespace std::chrono_literals;
using testhost::HostFunction;
using Clock = std::chrono::steady_clock;

const char prematureReason[] = "[TR-WATCHDOG] ptpd subprocess stopped prematurely.";

TRInstance* slots[2];

// Written whole under a temporary name, so a reader sees all or nothing.
void publish(const std::string& path, const std::string& text) {
    {
        std::ofstream out(path + ".tmp");
        out << text;
    }
    std::rename((path + ".tmp").c_str(), path.c_str());
}

bool waitForFile(const std::string& path, std::chrono::milliseconds timeout, std::string* text) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        std::ifstream in(path);
        if (in) {
            std::stringstream all;
            all << in.rdbuf();
            *text = all.str();
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The value after "key " on its line, or "".
std::string valueOf(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    }
    return "";
}

size_t reportsWithReason(TRInstance** slot, const std::string& reason) {
    size_t count = 0;
    for (const auto& report : testhost::callsOf(HostFunction::setTRQuality)) {
        if (report.trInstanceId == static_cast<void*>(slot) && report.text == reason) ++count;
    }
    return count;
}

// Initializes and starts the slot's instance in the role, and waits for
// the daemon's report; false on any failure.
bool startInstance(TRInstance** slot, const char* role, const standin::ReportDirectory& reports,
                   standin::Report* report) {
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_initialize(slot, nullptr, &status);
    if (status.code != 0) return false;
    standin::useRole(slot, role, &reports);
    kozeltr_start(slot, &status);
    return status.code == 0 && reports.waitForReport(slot, 20s, report);
}

volatile std::sig_atomic_t shutdownSignal = 0;

void noteShutdown(int signal) { shutdownSignal = signal; }

// A host that stops its instance when SIGTERM or SIGINT arrives, as a
// daemon does on an orderly shutdown.  A handler rather than a blocked
// signal: the daemon must not inherit a blocked SIGTERM.
MARLET_CHILD_ROLE(hostStopsOnSignal) {
    struct sigaction action {};
    action.sa_handler = noteShutdown;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    standin::ReportDirectory reports;
    standin::Report report;
    CHILD_CHECK(startInstance(&slots[0], standin::endsOnTerm, reports, &report));
    publish(args.at(0) + "/ready", "daemon " + std::to_string(report.pid) + "\n");

    const auto deadline = Clock::now() + 60s;
    while (shutdownSignal == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    kozeltr_stop(&slots[0]);
    const bool collected = processprobe::isCollected(report.pid);
    kozeltr_finalize(&slots[0]);
    const size_t reported = testhost::callsOf(HostFunction::setTRQuality).size();
    publish(args.at(0) + "/done", "signal " + std::to_string(shutdownSignal) + "\nreports " +
                                      std::to_string(reported) + "\ncollected " +
                                      std::to_string(collected) + "\n");
    return 0;
}

TEST(HostProcess, ShutdownSignalToTheHostsGroupReachesOnlyTheHost) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        testsupport::TemporaryDirectory results;
        testsupport::ProcessSetup setup;
        setup.output = setup.errors = testsupport::Stream::inherited();
        setup.ownProcessGroup = true;
        testsupport::ChildProcess child =
            testsupport::startChildRole("hostStopsOnSignal", {results.path()}, setup);
        const pid_t host = child.pid();
        ASSERT_GT(host, 0);
        std::string ready;
        if (!waitForFile(results.file("ready"), 30s, &ready)) {
            ADD_FAILURE() << "the host did not start its instance";
            child.waitFor(0ms);
            continue;
        }
        const pid_t daemon = std::stoi(valueOf(ready, "daemon"));
        EXPECT_NE(getpgid(daemon), getpgid(host));
        EXPECT_NE(getsid(daemon), getsid(host));

        ASSERT_EQ(kill(-host, signal), 0);
        EXPECT_EQ(child.waitFor(40s), 0);
        std::string done;
        ASSERT_TRUE(waitForFile(results.file("done"), 1s, &done));
        EXPECT_EQ(valueOf(done, "signal"), std::to_string(signal));
        EXPECT_EQ(valueOf(done, "reports"), "0") << "an orderly stop is no failure";
        EXPECT_EQ(valueOf(done, "collected"), "1");
    }
}

// What descriptors 0 to 2 of this process refer to, one word each.
std::string ownStandardTargets() {
    std::string targets;
    for (int fd = 0; fd <= 2; ++fd) {
        targets += (fd > 0 ? " " : "") + testsupport::descriptorTarget(fd);
    }
    return targets;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

const auto closedStreamsRun = 10s;  // the longest the daemons get to call

// Until each daemon made calls enough (one every 100 ms, with a line to
// both its streams before each) that a stream it could not write to would
// have ended it, or the run's time is over.
void waitForCalls(const Clock::time_point started) {
    const size_t enough = 10;
    while (Clock::now() - started < closedStreamsRun &&
           (reportsWithReason(&slots[0], standin::callsHostReason) < enough ||
            reportsWithReason(&slots[1], standin::callsHostReason) < enough)) {
        std::this_thread::sleep_for(50ms);
    }
}

// Started with descriptors 0 to 2 closed; two daemons that write to their
// standard streams and call the host run for a while.
MARLET_CHILD_ROLE(hostWithClosedStreams) {
    const auto started = Clock::now();
    standin::ReportDirectory reports;
    std::string results = "host " + ownStandardTargets() + "\n";
    for (int i = 0; i < 2; ++i) {
        standin::Report report;
        CHILD_CHECK(startInstance(&slots[i], standin::callsHost, reports, &report));
        results += "daemon" + std::to_string(i) + " " + joined(report.standardTargets) + "\n";
    }
    waitForCalls(started);
    // Two of the watchdog's seconds for a daemon that ended to be reported.
    std::this_thread::sleep_for(2s);
    for (int i = 0; i < 2; ++i) {
        results += "calls" + std::to_string(i) + " " +
                   std::to_string(reportsWithReason(&slots[i], standin::callsHostReason)) + "\n";
        results += "premature" + std::to_string(i) + " " +
                   std::to_string(reportsWithReason(&slots[i], prematureReason)) + "\n";
        kozeltr_stop(&slots[i]);
        kozeltr_finalize(&slots[i]);
    }
    publish(args.at(0) + "/done", results);
    return 0;
}

TEST(HostProcess, HostWithItsStandardStreamsClosedGivesItsDaemonsOpenOnes) {
    testsupport::TemporaryDirectory results;
    testsupport::ProcessSetup setup;
    setup.closeStandardStreams();
    testsupport::ChildProcess host =
        testsupport::startChildRole("hostWithClosedStreams", {results.path()}, setup);
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.waitFor(closedStreamsRun + 60s), 0);
    std::string done;
    ASSERT_TRUE(waitForFile(results.file("done"), 1s, &done));
    // The library opened the null device onto the closed descriptors
    // before anything else could take them.
    EXPECT_EQ(valueOf(done, "host"), "/dev/null /dev/null /dev/null") << done;
    for (const char* i : {"0", "1"}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(valueOf(done, std::string("daemon") + i), "/dev/null /dev/null /dev/null")
            << done;
        EXPECT_EQ(valueOf(done, std::string("premature") + i), "0") << done;
        EXPECT_NE(valueOf(done, std::string("calls") + i), "0") << done;
    }
}

}  // namespace
