// Sixteen host threads initializing, starting, stopping and finalizing
// different instances at once through the library's exported functions,
// with no lock of the host's around any call.  Every call succeeds, every
// daemon reaches its own session under the number it was given, no number
// is given twice, and nothing is left running afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/process_figures.h"
#include "tests/common/syslog_capture.h"
#include "tests/common/temporary_directory.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/plugin/loaded_plugin.h"

namespace {

using namespace std::chrono_literals;
using loadedplugin::Plugin;

const int hostThreads = 16;
// Every round initializes and finalizes; the first ones also run a daemon.
const int rounds = 12;
const int roundsWithDaemon = 3;

struct HostRun {
    std::string daemonPath;  // this test binary
    std::string sessions;    // where the daemons write what they were given
};

struct Outcome {
    std::mutex lock;
    std::vector<std::string> failures;
    std::vector<int> numbers;  // the instance number each daemon was given

    void fail(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        failures.push_back(what);
    }
    void gave(int number) {
        std::lock_guard<std::mutex> guard(lock);
        numbers.push_back(number);
    }
};

// Starts the daemon, waits until it has reached its session, stops it.
void runDaemon(const Plugin& plugin, TRInstance** slot, const HostRun& run,
               const std::string& where, Outcome* outcome) {
    plugin.setSubprocArgv0(slot, run.daemonPath.c_str());
    koerr_Status status = KOERR_STATUS_INIT;
    plugin.start(slot, &status);
    if (status.code != 0) outcome->fail(where + " start: " + std::to_string(status.code));
    const std::string file = run.sessions + "/" + loadedplugin::instanceIdText(slot);
    const std::string number = loadedplugin::waitForFileLine(file, 60s);
    if (number.empty())
        outcome->fail(where + " daemon never reached its session");
    else
        outcome->gave(std::stoi(number));
    std::remove(file.c_str());
    plugin.stop(slot);
}

void hostThread(const Plugin& plugin, int index, const HostRun& run, Outcome* outcome) {
    TRInstance* slot = nullptr;
    for (int round = 0; round < rounds; ++round) {
        const std::string where =
            "thread " + std::to_string(index) + " round " + std::to_string(round);
        koerr_Status status = KOERR_STATUS_INIT;
        plugin.initialize(&slot, nullptr, &status);
        if (status.code != 0) {
            outcome->fail(where + " initialize: " + std::to_string(status.code));
            continue;
        }
        if (round < roundsWithDaemon) runDaemon(plugin, &slot, run, where, outcome);
        plugin.finalize(&slot);
        if (slot != nullptr) outcome->fail(where + " slot kept after finalize");
    }
}

TEST(ConcurrentInstances, SixteenHostThreadsWithoutALockOfTheirOwn) {
    Plugin plugin;
    std::string error;
    ASSERT_TRUE(plugin.open(&error)) << error;
    testhost::reset();
    testsupport::TemporaryDirectory sessions;
    setenv(loadedplugin::sessionDirectoryVariable, sessions.path().c_str(), 1);
    setenv("MARLET_TEST_DAEMON_ROLE", loadedplugin::reportsItsSession, 1);
    testsupport::clearSyslog();
    const HostRun hostRun{testsupport::testBinaryPath(), sessions.path()};
    loadedplugin::warmUpThreads();
    const testsupport::ProcessFigures before = testsupport::currentFigures();

    Outcome outcome;
    std::vector<std::thread> threads;
    for (int i = 0; i < hostThreads; ++i) {
        threads.emplace_back(hostThread, std::cref(plugin), i, std::cref(hostRun), &outcome);
    }
    for (std::thread& thread : threads) thread.join();

    for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
    EXPECT_EQ(outcome.numbers.size(), static_cast<size_t>(hostThreads * roundsWithDaemon));
    const std::set<int> distinct(outcome.numbers.begin(), outcome.numbers.end());
    EXPECT_EQ(distinct.size(), outcome.numbers.size()) << "an instance number was given twice";
    for (const testsupport::LogLine& line : testsupport::syslogLines()) {
        ADD_FAILURE() << "logged: " << line.text;
    }
    // A daemon that ends early is reported; none of these may.
    EXPECT_TRUE(testhost::callsOf(testhost::HostFunction::setTRQuality).empty());

    testsupport::ProcessFigures after;
    EXPECT_TRUE(testsupport::settlesAt(before, 10s, &after));
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.children, before.children);
    plugin.close();
    EXPECT_FALSE(loadedplugin::libraryMapped());
}

}  // namespace
