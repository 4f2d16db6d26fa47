// With no descriptor left at start, the instance has neither the daemon's
// pidfd nor the watchdog's wake-up: the watchdog falls back to its timed
// poll and stop to timed waits, with the same reports and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "plugin/instance.h"
#include "plugin/kozeltr.h"
#include "plugin/test_hooks.h"
#include "tests/common/child_process.h"
#include "tests/plugin/daemon_stand_in.h"
#include "tests/plugin/process_probe.h"
#include "tests/plugin/recording_host.h"
#include "tests/plugin/signal_recorder.h"

namespace {

using namespace std::chrono_literals;

TRInstance* exitingSlot;
TRInstance* terminatedSlot;

int highestOpenDescriptor() {
    int highest = 2;
    for (int fd = 3; fd < 4096; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    return highest;
}

// Lowers the descriptor limit and takes every descriptor below it, for as
// long as it lives.
class DescriptorShortage {
public:
    DescriptorShortage() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // Room enough for the daemon, which starts with descriptors 0 to 2.
        const rlim_t limit = static_cast<rlim_t>(std::max(highestOpenDescriptor() + 1, 64));
        const struct rlimit lowered = {limit, saved_.rlim_max};
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
    }
    ~DescriptorShortage() {
        for (int fd : fillers_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool exhausted() const {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return true;
        close(fd);
        return false;
    }

private:
    struct rlimit saved_ {};
    std::vector<int> fillers_;
};

// Starts with every descriptor taken; 0 when the start succeeded without
// either descriptor.
int startWithoutDescriptors(TRInstance** slot) {
    koerr_Status status = KOERR_STATUS_INIT;
    DescriptorShortage shortage;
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
    if (!recordinghost::waitForQualityReports(1, 10s)) return 30;
    if (recordinghost::qualityReports()[0].reason !=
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
    if (recordinghost::qualityReports().size() != 1) return 51;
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
