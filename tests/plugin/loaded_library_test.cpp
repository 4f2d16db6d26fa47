// The plug-in loaded with dlopen as a host loads it: a host call held past
// the session's stop bound, then stop, finalize and dlclose; a stop from
// inside the watchdog's failure report; and repeated load and unload of a
// library whose sessions all ended.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/process_figures.h"
#include "tests/common/syslog_capture.h"
#include "tests/common/temporary_directory.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/plugin/loaded_plugin.h"

namespace {

using namespace std::chrono_literals;
using loadedplugin::Plugin;
using testhost::HostFunction;

const char prematureStop[] = "[TR-WATCHDOG] ptpd subprocess stopped prematurely.";

// Comfortably more than the 3-second stop bound of a session.
constexpr auto heldFor = 6s;

struct Opened {
    Plugin plugin;
    std::string error;
    bool ok = false;
};

Opened openPlugin() {
    Opened opened;
    opened.ok = opened.plugin.open(&opened.error);
    return opened;
}

size_t defaultStackBytes() {
    pthread_attr_t attributes;
    size_t bytes = 0;
    if (pthread_getattr_default_np(&attributes) != 0) return 0;
    pthread_attr_getstacksize(&attributes, &bytes);
    pthread_attr_destroy(&attributes);
    return bytes;
}

}  // namespace

// In a process of its own, so that the library was never pinned before.
MARLET_CHILD_ROLE(heldCallThenUnload) {
    Opened opened = openPlugin();
    CHILD_CHECK(opened.ok);
    Plugin& plugin = opened.plugin;
    testhost::reset();
    testhost::holdCalls(HostFunction::updateMetaData);
    loadedplugin::warmUpThreads();
    const int threadsBefore = testsupport::currentFigures().threads;

    TRInstance* slot = nullptr;
    koerr_Status status = KOERR_STATUS_INIT;
    plugin.initialize(&slot, nullptr, &status);
    CHILD_CHECK(status.code == 0);
    loadedplugin::useRole(plugin, &slot, loadedplugin::sendsMetaData);
    plugin.start(&slot, &status);
    CHILD_CHECK(status.code == 0);
    CHILD_CHECK(testhost::waitForCalls(HostFunction::updateMetaData, 1, 20s));

    const auto heldSince = std::chrono::steady_clock::now();
    plugin.stop(&slot);
    plugin.finalize(&slot);
    CHILD_CHECK(slot == nullptr);
    CHILD_CHECK(!testsupport::syslogLinesContaining("failed to stop").empty());
    plugin.close();
    // The session's thread is still inside the host: its code stays mapped.
    CHILD_CHECK(loadedplugin::libraryMapped());

    std::this_thread::sleep_until(heldSince + heldFor);
    testhost::releaseBlocked();
    // The held call returns into the library, the session's threads end.
    CHILD_CHECK(loadedplugin::threadsSettleAt(threadsBefore, 5s));
    return 0;
}

// Real time kept: the call is held past the plug-in's fixed stop bound.
TEST(HostLoadedPlugin, HostSurvivesACallHeldPastTheStopBoundAndAnUnload) {
    const testsupport::ChildResult result = testsupport::runChildRole("heldCallThenUnload");
    EXPECT_EQ(result.exitStatus, 0) << result.output;
}

MARLET_CHILD_ROLE(unloadsAfterEachRound) {
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        Opened opened = openPlugin();
        CHILD_CHECK(opened.ok);
        TRInstance* slot = nullptr;
        koerr_Status status = KOERR_STATUS_INIT;
        opened.plugin.initialize(&slot, nullptr, &status);
        CHILD_CHECK(status.code == 0);
        loadedplugin::useRole(opened.plugin, &slot, loadedplugin::reportsItsSession);
        opened.plugin.start(&slot, &status);
        CHILD_CHECK(status.code == 0);
        opened.plugin.stop(&slot);
        opened.plugin.finalize(&slot);
        opened.plugin.close();
        CHILD_CHECK(!loadedplugin::libraryMapped());
    }
    return 0;
}

TEST(HostLoadedPlugin, UnloadsEachTimeItsSessionsHaveEnded) {
    testsupport::TemporaryDirectory sessions;
    const testsupport::ChildResult result = testsupport::runChildRole(
        "unloadsAfterEachRound", {}, {{loadedplugin::sessionDirectoryVariable, sessions.path()}});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
}

// The host stops the instance from inside the report of its daemon's end.
// The watchdog cannot join itself: it must be let go, and end on its own.
TEST(HostLoadedPlugin, StopFromInsideTheFailureReportLeavesNoThreadBehind) {
    Opened opened = openPlugin();
    ASSERT_TRUE(opened.ok) << opened.error;
    Plugin& plugin = opened.plugin;
    testhost::reset();
    TRInstance* slot = nullptr;
    koerr_Status status = KOERR_STATUS_INIT;
    plugin.initialize(&slot, nullptr, &status);
    ASSERT_EQ(status.code, 0);
    loadedplugin::useRole(plugin, &slot, loadedplugin::exitsAtOnce);
    std::atomic<int> stopsReturned{0};
    testhost::setCallAction(HostFunction::setTRQuality, [&](const testhost::HostCall&) {
        plugin.stop(&slot);
        ++stopsReturned;
    });

    // The first round in full; the others show that no thread's stack is
    // kept, as it is for a thread that was neither joined nor detached.
    const int rounds = 20;
    loadedplugin::warmUpThreads();
    const int threadsBefore = testsupport::currentFigures().threads;
    long long addressSpaceAfterFirst = 0;
    for (int round = 1; round <= rounds; ++round) {
        plugin.start(&slot, &status);
        ASSERT_EQ(status.code, 0) << "round " << round;
        ASSERT_TRUE(testhost::waitForCalls(HostFunction::setTRQuality, round, 10s))
            << "round " << round;
        EXPECT_EQ(stopsReturned.load(), round);
        EXPECT_EQ(plugin.getPtpdPid(&slot), -1);
        ASSERT_TRUE(loadedplugin::threadsSettleAt(threadsBefore, 5s)) << "round " << round;
        if (round == 1)
            addressSpaceAfterFirst = static_cast<long long>(testsupport::addressSpaceBytes());
    }
    const long long growth =
        static_cast<long long>(testsupport::addressSpaceBytes()) - addressSpaceAfterFirst;
    EXPECT_LT(growth, static_cast<long long>((rounds - 1) * defaultStackBytes() / 2));
    for (const testhost::HostCall& call : testhost::callsOf(HostFunction::setTRQuality)) {
        EXPECT_EQ(call.text, prematureStop);
    }
    EXPECT_TRUE(loadedplugin::libraryMapped());
    plugin.finalize(&slot);
    EXPECT_EQ(slot, nullptr);
}
