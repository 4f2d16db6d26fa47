// Many instances started and stopped in one process leave nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "tests/common/process_figures.h"
#include "tests/plugin/daemon_stand_in.h"
#include "tests/plugin/process_probe.h"

namespace {

using namespace std::chrono_literals;
using testsupport::currentFigures;
using testsupport::ProcessFigures;

const int workers = 10;
const int cyclesPerWorker = 20;

TRInstance* slots[workers];
// Initialize and finalize must not run concurrently with each other.
std::mutex initializeMutex;

// Returns false at the first failing step.  With waitBeforeStop the stop
// finds the watchdog inside its wait; otherwise it usually stops it before
// the first one.
bool cycle(TRInstance** slot, bool waitBeforeStop) {
    koerr_Status status = KOERR_STATUS_INIT;
    {
        std::lock_guard<std::mutex> lock(initializeMutex);
        kozeltr_initialize(slot, nullptr, &status);
    }
    if (status.code != 0) return false;
    standin::pointAtTestBinary(slot);
    kozeltr_start(slot, &status);
    const bool started = status.code == 0 && kotrtest_getPtpdPid(slot) > 0;
    if (waitBeforeStop) std::this_thread::sleep_for(20ms);
    kozeltr_stop(slot);
    std::lock_guard<std::mutex> lock(initializeMutex);
    kozeltr_finalize(slot);
    return started && *slot == nullptr;
}

TEST(InstanceCycles, TwoHundredCyclesLeaveNothingBehind) {
    standin::setRoleEnvironment(standin::endsOnTerm);
    ASSERT_TRUE(cycle(&slots[0], true));  // warms up what is built once per process
    const ProcessFigures before = currentFigures();

    std::vector<std::thread> threads;
    std::vector<int> failures(workers, 0);
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([w, &failures] {
            for (int i = 0; i < cyclesPerWorker; ++i)
                failures[w] += cycle(&slots[w], i % 10 == 0) ? 0 : 1;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int w = 0; w < workers; ++w) EXPECT_EQ(failures[w], 0) << "worker " << w;

    ProcessFigures after;
    EXPECT_TRUE(testsupport::settlesAt(before, 10s, &after));
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.children, before.children);
    EXPECT_EQ(after.zombies, 0);
}

}  // namespace
