// Every fallible call of kozeltr_start failing in turn (the watchdog's
// record, its thread start): start reports the code, the daemon keeps
// running, a failed thread start is reported to the host once, and stop and
// finalize still end the daemon and leave no block, descriptor, thread,
// child or zombie behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "marlet/koerr_codes.h"
#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "tests/common/child_process.h"
#include "tests/common/process_figures.h"
#include "tests/fault/every_failure.h"
#include "tests/fixtures/test_host/test_host.h"

// The daemon: waits for the SIGTERM that stop sends.
MARLET_CHILD_ROLE(faultDaemonWaitsForTerm) {
    for (;;) pause();
}

namespace {

using faultinject::ArmedCalls;
using faultinject::forEveryFailure;
using testsupport::ProcessFigures;

const char threadStartFailure[] = "[TR] Failed to start watchdog thread.";

int startFailureReports(void* slot) {
    int count = 0;
    for (const testhost::HostCall& call : testhost::callsOf(testhost::HostFunction::setTRQuality)) {
        if (call.trInstanceId == slot && call.text.rfind(threadStartFailure, 0) == 0) ++count;
    }
    return count;
}

void release(koerr_Status& status) {
    if (status.json != nullptr) status.reallocate(&status, 0);
}

TEST(StartFaults, AFailedWatchdogStartKeepsTheDaemonUnderStopsControl) {
    setenv("MARLET_TEST_DAEMON_ROLE", "faultDaemonWaitsForTerm", 1);
    testhost::reset();
    TRInstance* slot = nullptr;
    const std::string daemon = testsupport::testBinaryPath();
    auto initialize = [&] {
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_initialize(&slot, nullptr, &status);
        release(status);
        return status.code == 0 && kotrtest_setSubprocArgv0(&slot, daemon.c_str()) == 0;
    };
    // A whole cycle first: what lives for the process is built now.
    ASSERT_TRUE(initialize());
    {
        koerr_Status status = KOERR_STATUS_INIT;
        kozeltr_start(&slot, &status);
        ASSERT_EQ(status.code, 0);
        kozeltr_finalize(&slot);
    }
    ProcessFigures before;
    testsupport::settlesAt(testsupport::currentFigures(), std::chrono::seconds(1), &before);

    unsigned long total = forEveryFailure([&](unsigned long failAt) -> unsigned long {
        if (!initialize()) {
            ADD_FAILURE() << "initialize failed";
            return 0;
        }
        const int reportsBefore = startFailureReports(&slot);
        koerr_Status status = KOERR_STATUS_INIT;
        unsigned long counted = 0;
        {
            ArmedCalls armed(failAt);
            kozeltr_start(&slot, &status);
            counted = armed.stop();
        }
        const std::string failed = faultinject::failedFunction();
        SCOPED_TRACE("failed " + failed);
        int32_t expected = 0;
        if (failed == "malloc" || failed == "calloc") expected = koapalerr_memoryFull;
        if (failed.rfind("pthread_", 0) == 0) expected = koapalerr_osFault;
        EXPECT_EQ(status.code, expected);
        // The daemon runs whatever became of its watchdog.
        const pid_t pid = kotrtest_getPtpdPid(&slot);
        EXPECT_GT(pid, 0);
        EXPECT_EQ(startFailureReports(&slot) - reportsBefore,
                  expected == koapalerr_osFault ? 1 : 0);
        kozeltr_stop(&slot);
        kozeltr_finalize(&slot);
        release(status);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(faultinject::liveBlocks(), 0u);
        ProcessFigures after;
        EXPECT_TRUE(testsupport::settlesAt(before, std::chrono::seconds(10), &after))
            << "descriptors " << after.descriptors << " (were " << before.descriptors
            << "), threads " << after.threads << " (were " << before.threads << "), children "
            << after.children << ", zombies " << after.zombies;
        return counted;
    });
    // The record, four attribute calls, the name's copy, the creation.
    EXPECT_GE(total, 7u);
}

}  // namespace
