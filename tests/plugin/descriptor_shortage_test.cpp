// With no descriptor left at start, the instance has neither the daemon's
// pidfd nor the watchdog's wake-up: the watchdog falls back to its timed
// poll and stop to timed waits, with the same reports and signals.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "plugin/instance.h"
#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "tests/common/child_process.h"
#include "tests/plugin/daemon_stand_in.h"
#include "tests/plugin/descriptor_shortage.h"
#include "tests/plugin/process_probe.h"
#include "tests/plugin/signal_recorder.h"
#include "tools/test_host/test_host.h"

namespace {

using namespace std::chrono_literals;
using testhost::HostFunction;

TRInstance* exitingSlot;
TRInstance* terminatedSlot;

// Starts with every descriptor taken; 0 when the start succeeded without
// either descriptor.
int startWithoutDescriptors(TRInstance** slot) {
    koerr_Status status = KOERR_STATUS_INIT;
    testsupport::DescriptorShortage shortage;
    if (!shortage.exhausted()) return 20;
    kozeltr_start(slot, &status);
    if (status.code != 0) return 21;
    if ((*slot)->daemonPidfd != -1 || (*slot)->watchdogWakeup != -1) return 22;
    return 0;
}

int initialize(TRInstance** slot) {
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_initialize(slot, nullptr, &status);
    return status.code == 0 ? 0 : 10;
}

MARLET_CHILD_ROLE(lifecycleWithoutDescriptors) {
    if (initialize(&exitingSlot) != 0 || initialize(&terminatedSlot) != 0) return 10;

    // A daemon that ends by itself is reported once, by the timed poll.
    standin::useRole(&exitingSlot, standin::exitsAtOnce);
    if (int failed = startWithoutDescriptors(&exitingSlot)) return failed;
    const pid_t exited = kotrtest_getPtpdPid(&exitingSlot);
    if (!testhost::waitForCalls(HostFunction::setTRQuality, 1, 10s)) return 30;
    if (testhost::callsOf(HostFunction::setTRQuality)[0].text !=
        "[TR-WATCHDOG] ptpd subprocess stopped prematurely.") {
        return 31;
    }
    if (!processprobe::isCollected(exited)) return 32;

    // A daemon stopped by the host gets SIGTERM only, and is collected.
    standin::ReportDirectory reports;
    standin::useRole(&terminatedSlot, standin::endsOnTerm, &reports);
    if (int failed = startWithoutDescriptors(&terminatedSlot)) return failed;
    standin::Report report;
    if (!reports.waitForReport(&terminatedSlot, 20s, &report)) return 40;
    std::this_thread::sleep_for(1500ms);  // past one poll of the watchdog
    kozeltr_stop(&terminatedSlot);
    if (!processprobe::isCollected(report.pid)) return 41;
    if (signalrecorder::sentTo(report.pid).size() != 1 ||
        signalrecorder::sentTo(report.pid)[0].signal != SIGTERM) {
        return 42;
    }

    kozeltr_stop(&exitingSlot);
    if (!signalrecorder::sentTo(exited).empty()) return 50;
    if (testhost::callsOf(HostFunction::setTRQuality).size() != 1) return 51;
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
