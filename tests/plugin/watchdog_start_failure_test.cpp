// A watchdog that cannot be started: the daemon runs on unwatched, the host
// hears of it, and stop still ends the daemon.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "plugin/instance.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/plugin/daemon_stand_in.h"
#include "tests/plugin/process_probe.h"
#include "tests/plugin/signal_recorder.h"
#include "tests/plugin/thread_start_failure.h"

namespace {

using namespace std::chrono_literals;
using testhost::HostFunction;

TRInstance* slot;

TEST(WatchdogStartFailure, DaemonRunsOnAndTheHostIsTold) {
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_initialize(&slot, nullptr, &status);
    ASSERT_EQ(status.code, 0);
    standin::ReportDirectory reports;
    standin::useRole(&slot, standin::endsOnTerm, &reports);

    threadstartfailure::failNextThreadStart();
    kozeltr_start(&slot, &status);
    EXPECT_EQ(status.code, koapalerr_osFault);
    EXPECT_EQ(slot->watchdog, nullptr);
    standin::Report report;
    ASSERT_TRUE(reports.waitForReport(&slot, 20s, &report));
    EXPECT_EQ(kotrtest_getPtpdPid(&slot), report.pid) << "the daemon keeps running";

    const auto hostReports = testhost::callsOf(HostFunction::setTRQuality);
    ASSERT_EQ(hostReports.size(), 1u);
    EXPECT_EQ(hostReports[0].text, std::string("[TR] Failed to start watchdog thread. -- code = ") +
                                       std::to_string(koapalerr_osFault) + ": " +
                                       std::strerror(koapalerr_osFault) + " ");
    EXPECT_EQ(hostReports[0].quality.deviation, -2.0);

    // The running daemon counts as started: no second one is launched.
    koerr_Status again = KOERR_STATUS_INIT;
    kozeltr_start(&slot, &again);
    EXPECT_EQ(again.code, marleterr_alreadyPresent);

    kozeltr_stop(&slot);
    EXPECT_TRUE(processprobe::isCollected(report.pid));
    EXPECT_EQ(signalrecorder::sentTo(report.pid).size(), 1u);
    kozeltr_finalize(&slot);
}

}  // namespace
