// With no descriptor left at start, the instance has neither the daemon's
// pidfd nor the watchdog's wake-up: the watchdog falls back to its timed
// poll and stop to timed waits, with the same reports and signals.
#include "tests/plugin/descriptor_shortage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "plugin/instance.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/plugin/daemon_stand_in.h"
#include "tests/plugin/process_probe.h"
#include "tests/plugin/signal_recorder.h"

namespace {

using namespace std::chrono_literals;
using testhost::HostFunction;

TRInstance* exitingSlot;
TRInstance* terminatedSlot;

// Starts with every descriptor taken; the start must succeed without
// either descriptor.
void startWithoutDescriptors(TRInstance** slot) {
    koerr_Status status = KOERR_STATUS_INIT;
    testsupport::DescriptorShortage shortage;
    CHILD_CHECK(shortage.exhausted());
    kozeltr_start(slot, &status);
    CHILD_CHECK(status.code == 0);
    CHILD_CHECK((*slot)->daemonPidfd == -1 && (*slot)->watchdogWakeup == -1);
}

void initialize(TRInstance** slot) {
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_initialize(slot, nullptr, &status);
    CHILD_CHECK(status.code == 0);
}

MARLET_CHILD_ROLE(lifecycleWithoutDescriptors) {
    initialize(&exitingSlot);
    initialize(&terminatedSlot);

    // A daemon that ends by itself is reported once, by the timed poll.
    standin::useRole(&exitingSlot, standin::exitsAtOnce);
    startWithoutDescriptors(&exitingSlot);
    const pid_t exited = kotrtest_getPtpdPid(&exitingSlot);
    CHILD_CHECK(testhost::waitForCalls(HostFunction::setTRQuality, 1, 10s));
    CHILD_CHECK(testhost::callsOf(HostFunction::setTRQuality)[0].text ==
                "[TR-WATCHDOG] ptpd subprocess stopped prematurely.");
    CHILD_CHECK(processprobe::isCollected(exited));

    // A daemon stopped by the host gets SIGTERM only, and is collected.
    standin::ReportDirectory reports;
    standin::useRole(&terminatedSlot, standin::endsOnTerm, &reports);
    startWithoutDescriptors(&terminatedSlot);
    standin::Report report;
    CHILD_CHECK(reports.waitForReport(&terminatedSlot, 20s, &report));
    std::this_thread::sleep_for(1500ms);  // past one poll of the watchdog
    kozeltr_stop(&terminatedSlot);
    CHILD_CHECK(processprobe::isCollected(report.pid));
    CHILD_CHECK(signalrecorder::sentTo(report.pid).size() == 1 &&
                signalrecorder::sentTo(report.pid)[0].signal == SIGTERM);

    kozeltr_stop(&exitingSlot);
    CHILD_CHECK(signalrecorder::sentTo(exited).empty());
    CHILD_CHECK(testhost::callsOf(HostFunction::setTRQuality).size() == 1);
    kozeltr_finalize(&exitingSlot);
    kozeltr_finalize(&terminatedSlot);
    return 0;
}

TEST(DescriptorShortage, WatchdogAndStopFallBackToTimedWaits) {
    const auto result = testsupport::runChildRole("lifecycleWithoutDescriptors");
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_TRUE(result.syslog.empty());
}

}  // namespace
