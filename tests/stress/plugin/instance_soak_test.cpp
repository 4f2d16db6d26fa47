// A soak of the instance lifecycle in one host process: 1000 cycles of
// initialize, start, daemon calls, stop and finalize, with daemons that
// exit at once, fail to execute (exit 255), crash by a signal or end on
// SIGTERM, plus a short run of daemons that ignore SIGTERM.  Every early end
// is reported exactly once and no other is; at the end no descriptor,
// thread, child, zombie or heap growth remains.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "marlet/trsubproc_client.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/process_figures.h"
#include "tests/fixtures/test_host/test_host.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ProcessFigures;
using testhost::HostFunction;

const char watchdogReason[] = "[TR-WATCHDOG] ptpd subprocess stopped prematurely.";

enum class Ending { exitsAtOnce, execFails, crashes, endsOnTerm, ignoresTerm };

const char* const endingNames[] = {"exitsAtOnce", "execFails", "crashes", "endsOnTerm",
                                   "ignoresTerm"};

bool endsEarly(Ending ending) {
    return ending == Ending::exitsAtOnce || ending == Ending::execFails ||
           ending == Ending::crashes;
}

bool makesCalls(Ending ending) {
    return ending == Ending::crashes || ending == Ending::endsOnTerm ||
           ending == Ending::ignoresTerm;
}

// The daemon reads its ending and its marker from the configDumpFile
// value, the one configuration text that reaches its command line as is.
std::string marker(void* slot, int cycle) {
    return "soak " + std::to_string(reinterpret_cast<uintptr_t>(slot)) + " " +
           std::to_string(cycle);
}

std::string configuration(Ending ending, void* slot, int cycle) {
    return "{\"configDumpFile\":\"" + std::string(endingNames[static_cast<int>(ending)]) + "|" +
           marker(slot, cycle) + "\"}";
}

}  // namespace

// The test binary as the PTP daemon: connects, makes every call, then ends
// the way its configuration says.
MARLET_CHILD_ROLE(soakDaemon) {
    std::string value;
    for (size_t i = 4; i + 1 < args.size(); i += 2) {
        if (args[i] == "configDumpFile") value = args[i + 1];
    }
    std::string ending = value.substr(0, value.find('|'));
    std::string text = value.substr(value.find('|') + 1);
    if (ending == "exitsAtOnce") return 0;
    CHILD_CHECK(args.size() >= 4);
    CHILD_CHECK(trsubprocClient_initialize(args[1].c_str(), args[3].c_str()) == 0);
    koerr_Status status = KOERR_STATUS_INIT;
    trsubprocClient_adjustTime(1000, 2000, &status);
    trsubprocClient_setTRQuality(9, 0x21, 0x21, 0x4E5D, "soak", &status);
    std::free(trsubprocClient_getSelectedTRMetaData(&status));
    trsubprocClient_isTrSelectedByZel(&status);
    // The marker last: once the host has it, every call has been made.
    trsubprocClient_updateMetaData(text.c_str(), &status);
    if (status.json != nullptr) status.reallocate(&status, 0);
    CHILD_CHECK(status.code >= 0);
    if (ending == "crashes") {
        std::signal(SIGABRT, SIG_DFL);
        std::raise(SIGABRT);
    }
    if (ending == "ignoresTerm") std::signal(SIGTERM, SIG_IGN);
    for (;;) pause();
}

namespace {

// Initialize and finalize must not run concurrently with each other.
std::mutex initializeMutex;

int watchdogReportsFor(void* slot) {
    int count = 0;
    for (const testhost::HostCall& call : testhost::callsOf(HostFunction::setTRQuality)) {
        if (call.trInstanceId == slot && call.text == watchdogReason &&
            call.quality.instanceAccuracy == -2.0 && call.quality.slaveClockAccuracy == -2.0 &&
            call.quality.deviation == -2.0) {
            ++count;
        }
    }
    return count;
}

bool hostHasMarker(void* slot, const std::string& text) {
    for (const testhost::HostCall& call : testhost::callsOf(HostFunction::updateMetaData)) {
        if (call.trInstanceId == slot && call.text == text) return true;
    }
    return false;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// One cycle; an empty result is success, otherwise what went wrong.
std::string cycle(TRInstance** slot, Ending ending, int number) {
    const int reportsBefore = watchdogReportsFor(slot);
    koerr_Status status = KOERR_STATUS_INIT;
    {
        std::lock_guard<std::mutex> lock(initializeMutex);
        kozeltr_initialize(slot, configuration(ending, slot, number).c_str(), &status);
    }
    if (status.code != 0 || *slot == nullptr) return "initialize failed";
    const std::string daemon = ending == Ending::execFails ? "/nonexistent/marlet-soak/ptpd_wrapper"
                                                           : testsupport::testBinaryPath();
    if (kotrtest_setSubprocArgv0(slot, daemon.c_str()) != 0) return "argv0 not set";
    kozeltr_start(slot, &status);
    std::string failure;
    if (status.code != 0) failure = "start failed";
    if (failure.empty() && makesCalls(ending) &&
        !waitFor([&] { return hostHasMarker(slot, marker(slot, number)); }, 20s)) {
        failure = "the daemon's calls did not arrive";
    }
    // The watchdog looks once a second.
    if (failure.empty() && endsEarly(ending) &&
        !waitFor([&] { return watchdogReportsFor(slot) > reportsBefore; }, 10s)) {
        failure = "the early end was not reported";
    }
    kozeltr_stop(slot);
    {
        std::lock_guard<std::mutex> lock(initializeMutex);
        kozeltr_finalize(slot);
    }
    if (status.json != nullptr) status.reallocate(&status, 0);
    if (!failure.empty()) return failure;
    if (*slot != nullptr) return "finalize left the slot set";
    const int reports = watchdogReportsFor(slot) - reportsBefore;
    const int expected = endsEarly(ending) ? 1 : 0;
    if (reports != expected) {
        return std::to_string(reports) + " reports for " + endingNames[static_cast<int>(ending)];
    }
    return "";
}

// Heap bytes in use, where the allocator is glibc's (not under a sanitizer,
// whose allocator keeps freed blocks for a while).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool heapIsMeasurable = false;
#else
constexpr bool heapIsMeasurable = true;
#endif

size_t heapInUse() { return mallinfo2().uordblks; }

bool settlesAt(const ProcessFigures& expected, ProcessFigures* last) {
    return testsupport::settlesAt(expected, 10s, last);
}

constexpr int workers = 20;
constexpr int phases = 5;
constexpr int cyclesPerWorkerAndPhase = 10;  // 20 x 5 x 10 = 1000 cycles

// Real time kept: a thousand real daemon starts and stops are the point.
TEST(InstanceSoak, AThousandCyclesWithEveryKindOfEndingLeaveNothingBehind) {
    setenv("MARLET_TEST_DAEMON_ROLE", "soakDaemon", 1);
    testhost::reset();
    std::vector<TRInstance*> slots(workers + 2, nullptr);
    // Warm-up: what is built once per process is built now.
    ASSERT_EQ(cycle(&slots[0], Ending::endsOnTerm, -1), "");
    testhost::reset();
    const ProcessFigures before = testsupport::currentFigures();

    std::atomic<int> cycles{0};
    std::vector<std::string> failures;
    std::mutex failuresMutex;
    auto note = [&](const std::string& failure) {
        std::lock_guard<std::mutex> lock(failuresMutex);
        if (failures.size() < 20) failures.push_back(failure);
    };

    // A short run of daemons that ignore SIGTERM (each stop waits 10 s),
    // alongside the first phase.
    std::vector<std::thread> stubborn;
    for (int w = workers; w < workers + 2; ++w) {
        stubborn.emplace_back([&, w] {
            std::string failure = cycle(&slots[w], Ending::ignoresTerm, 0);
            if (!failure.empty()) note("ignoresTerm: " + failure);
            ++cycles;
        });
    }

    size_t heapAfterFirstPhase = 0;
    for (int phase = 0; phase < phases; ++phase) {
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w) {
            threads.emplace_back([&, w, phase] {
                for (int i = 0; i < cyclesPerWorkerAndPhase; ++i) {
                    int number = phase * cyclesPerWorkerAndPhase + i;
                    Ending ending = static_cast<Ending>((w + number) % 4);
                    std::string failure = cycle(&slots[w], ending, number);
                    if (!failure.empty()) note("cycle " + std::to_string(number) + ": " + failure);
                    ++cycles;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        if (phase == 0) {
            for (std::thread& thread : stubborn) thread.join();
        }
        // The host's call log is emptied between phases, so the heap holds
        // the same log capacity at the end of every phase.
        testhost::reset();
        if (phase == 0) heapAfterFirstPhase = heapInUse();
    }

    EXPECT_EQ(cycles.load(), workers * phases * cyclesPerWorkerAndPhase + 2);
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
    ProcessFigures after;
    EXPECT_TRUE(settlesAt(before, &after))
        << "descriptors " << after.descriptors << " (were " << before.descriptors << "), threads "
        << after.threads << " (were " << before.threads << "), children " << after.children
        << " (were " << before.children << "), zombies " << after.zombies;
    if (heapIsMeasurable) {
        // 800 cycles after the first phase: a leak of even a few hundred
        // bytes per cycle shows.
        const size_t heapAtEnd = heapInUse();
        EXPECT_LT(heapAtEnd, heapAfterFirstPhase + (256u << 10))
            << "heap in use grew from " << heapAfterFirstPhase << " to " << heapAtEnd;
    }
    std::printf("[ soak ] %d cycles\n", cycles.load());
}

}  // namespace
