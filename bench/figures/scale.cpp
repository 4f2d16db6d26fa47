// Scale: many instances started in this one host process, each with a
// connected daemon calling setTRQuality and adjustTime at a fixed rate.
// Measured over a window of fixed length once every daemon is calling:
// host CPU, host resident memory per started instance, and the call
// latencies the daemons saw; and, while starting, every kozeltr_initialize.
// Run once with a single instance for the latency baseline, then with all.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/figures/bench_context.h"
#include "bench/figures/daemon_launch.h"
#include "bench/harness/abstract_socket.h"
#include "bench/harness/call_samples.h"
#include "bench/harness/daemon_protocol.h"
#include "bench/harness/monotonic_clock.h"
#include "bench/harness/process_usage.h"
#include "bench/host/bench_host.h"
#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "tests/common/process_figures.h"

namespace bench {
namespace {

// One limit for all the daemons together, not for each.
const int64_t connectTimeout = 120000000000;  // for every daemon to make its first call
const int64_t samplesTimeout = 60000000000;   // for every daemon to leave its samples
// The label of the stop time printed in measureScale names this number in words; change both
// together.
const size_t stoppingThreads = 64;

// The figures of one run. The steps of runScale each fill in their own part through a pointer.
struct ScaleResult {
    // Starting ends at the first failure, so the started instances are the first ones in the
    // slots, without gaps.
    size_t started = 0;
    // One entry per attempt, a failed last one included, so it can hold one more than were
    // started.
    std::vector<int64_t> initialize;
    std::vector<int64_t> latencies;  // calls begun inside the window
    int64_t failedCalls = 0;
    // The measured length, which can exceed the requested one because a sleep may last longer than
    // asked. CPU use is divided by this.
    int64_t windowNanoseconds = 0;
    int64_t cpuNanoseconds = 0;
    // Signed, since resident memory can also shrink.
    int64_t residentGrowth = 0;
    int threads = 0;
    // Covers the stops only, not the finalizing after them.
    int64_t stopAllNanoseconds = 0;
    int missingSamples = 0;
    int failureReports = 0;
    bool allCalling = false;
};

void sleepNanoseconds(int64_t nanoseconds) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

// Starts the instances one after another, so that the time of each initialize is not mixed with
// that of others and can be compared by its position.
size_t startInstances(std::vector<TRInstance*>& slots, const std::string& program,
                      ScaleResult* result) {
    size_t started = 0;
    // By reference, because the address of the slot itself, not the pointer in it, identifies the
    // instance to the library and to the call counters.
    for (TRInstance*& slot : slots) {
        koerr_Status status = KOERR_STATUS_INIT;
        const int64_t begin = monotonicNanoseconds();
        kozeltr_initialize(&slot, nullptr, &status);
        result->initialize.push_back(monotonicNanoseconds() - begin);
        if (status.code != 0) break;
        if (kotrtest_setSubprocArgv0(&slot, program.c_str()) == 0) kozeltr_start(&slot, &status);
        // The error text is given back through the status's own function, before the code is
        // tested, so that a failed start releases it too.
        if (status.json != nullptr) status.reallocate(&status, 0);
        if (status.code != 0) break;
        ++started;
    }
    return started;
}

// Looks at the slots in order. One that has called is not looked at again, and later ones have
// usually called by the time their turn comes, so the loop waits mainly for the slowest. With no
// instances it returns true at once.
bool waitUntilAllCalling(size_t count) {
    const int64_t deadline = monotonicNanoseconds() + connectTimeout;
    for (size_t i = 0; i < count; ++i) {
        while (countedCalls(i) == 0) {
            if (monotonicNanoseconds() > deadline) return false;
            sleepNanoseconds(10000000);
        }
    }
    return true;
}

// Runs while the daemons keep calling. Memory growth is taken against a reading from before the
// first start, so it includes what starting the instances cost, not only what the window added.
void measureWindow(int64_t seconds, int64_t residentBefore, ScaleResult* result) {
    const int64_t cpuStart = processCpuNanoseconds();
    const int64_t start = monotonicNanoseconds();
    sleepNanoseconds(seconds * 1000000000);
    result->cpuNanoseconds = processCpuNanoseconds() - cpuStart;
    result->windowNanoseconds = monotonicNanoseconds() - start;
    result->residentGrowth = static_cast<int64_t>(testsupport::residentBytes()) - residentBefore;
    result->threads = testsupport::currentFigures().threads;
}

// The daemons stop calling on SIGUSR1 and leave their samples; only calls
// begun inside the window [from, to] count.
void collectSamples(std::vector<TRInstance*>& slots, size_t started, const std::string& scratch,
                    int64_t from, int64_t to, ScaleResult* result) {
    // All daemons are signalled before any file is waited for, so they finish side by side and not
    // one after the other.
    for (size_t i = 0; i < started; ++i) {
        // A daemon already reported has been collected: its pid may be
        // another process's by now.  And never -1 or 0: those would signal
        // every process or the whole group.
        const pid_t daemon = kotrtest_getPtpdPid(&slots[i]);
        if (daemon > 0 && failureReportsFor(&slots[i]) == 0) kill(daemon, SIGUSR1);
    }
    // Shared by all files. Once it has passed, the remaining files are still tried once each, but
    // no longer waited for.
    const int64_t deadline = monotonicNanoseconds() + samplesTimeout;
    for (size_t i = 0; i < started; ++i) {
        // The file is found by the instance ID, which is the slot's address in hex.
        const std::string file = pacedSamplesFile(scratch, hexInstanceId(&slots[i]));
        while (!fileExists(file) && monotonicNanoseconds() < deadline) sleepNanoseconds(10000000);
        std::vector<CallSample> samples;
        if (!readSamples(file, &samples)) {
            ++result->missingSamples;
            continue;
        }
        for (const CallSample& sample : samples) {
            if (sample.failed != 0) {
                // Failures count over the whole run, also outside the window, unlike latencies.
                ++result->failedCalls;
            } else if (sample.start >= from && sample.start <= to) {
                // Only the start decides. In a window from 100 to 200, a call begun at 199 that
                // takes 30 counts, and one begun at 95 does not.
                result->latencies.push_back(sample.latency);
            }
        }
    }
}

// Instances of different slots may be stopped at the same time; each
// stop waits for its own watchdog and daemon.
void stopAll(std::vector<TRInstance*>& slots, ScaleResult* result) {
    const int64_t start = monotonicNanoseconds();
    std::vector<std::thread> stoppers;
    // Never more threads than slots, so each thread has at least one to stop.
    const size_t threads = std::min(stoppingThreads, slots.size());
    for (size_t t = 0; t < threads; ++t) {
        stoppers.emplace_back([&slots, t, threads] {
            // Each thread takes every threads-th slot. With 130 slots and 64 threads, the first
            // stops slots 0, 64 and 128, the third 2 and 66, so no slot is stopped twice.
            for (size_t i = t; i < slots.size(); i += threads) kozeltr_stop(&slots[i]);
        });
    }
    for (std::thread& stopper : stoppers) stopper.join();
    result->stopAllNanoseconds = monotonicNanoseconds() - start;
    // Finalizing waits until all stoppers have been joined, so no instance is finalized while a
    // thread is still stopping it.
    for (TRInstance*& slot : slots) kozeltr_finalize(&slot);
}

// One complete run, from empty slots to finalized ones, so that a following run starts with no
// instances of this one.
ScaleResult runScale(size_t count, int64_t seconds, const BenchContext& context) {
    ScaleResult result;
    // Sized once and never grown: moving the elements would change the addresses that identify the
    // instances.
    std::vector<TRInstance*> slots(count, nullptr);
    // Set before any start, so that a daemon's first call is already counted; waitUntilAllCalling
    // depends on it.
    countCallsOf(reinterpret_cast<void* const*>(slots.data()), slots.size());
    // Read after the slots and counters are set up, which keeps their memory out of the growth.
    const int64_t residentBefore = static_cast<int64_t>(testsupport::residentBytes());
    result.started = startInstances(slots, context.daemonProgram, &result);
    result.allCalling = waitUntilAllCalling(result.started);
    // These two readings enclose measureWindow, so the span that selects samples is slightly
    // longer than the one used for CPU.
    const int64_t from = monotonicNanoseconds();
    measureWindow(seconds, residentBefore, &result);
    const int64_t to = monotonicNanoseconds();
    collectSamples(slots, result.started, context.scratch, from, to, &result);
    // A daemon that died during the run would have been reported.
    for (TRInstance*& slot : slots) result.failureReports += failureReportsFor(&slot);
    // Comes after the samples and reports have been collected, as both need the daemons' pids and
    // reports from the run itself.
    stopAll(slots, &result);
    // The counters were given the addresses of the slots, which disappear when this function
    // returns.
    stopCounting();
    return result;
}

double median(std::vector<int64_t> values) { return summarize(std::move(values)).median; }

void printInitializeTimes(FigureTable& table, const std::vector<int64_t>& times) {
    // With fewer than two times there is no first and last to compare.
    if (times.size() < 2) return;
    const double first = static_cast<double>(times.front());
    const double last = static_cast<double>(times.back());
    const std::string n = std::to_string(times.size());
    table.duration("kozeltr_initialize #1", first);
    table.duration("kozeltr_initialize #" + n, last);
    table.ratioLine("initialize #" + n + " / #1", ratio(last, first), 2);
    // At most half of the times, so that the two groups never overlap: 100 times give groups of
    // 16, 10 times give groups of 5.
    const size_t tail = std::min<size_t>(16, times.size() / 2);
    const double head = median(std::vector<int64_t>(times.begin(), times.begin() + tail));
    const double end = median(std::vector<int64_t>(times.end() - tail, times.end()));
    table.ratioLine(
        "initialize, median of last " + std::to_string(tail) + " / first " + std::to_string(tail),
        ratio(end, head), 0);
}

// A few instances calling as fast as a PTP slave at 128 Syncs a second
// relays, all at once, against one instance at the same rate.
void measureBurst(const BenchOptions& options, const BenchContext& context, FigureTable& table) {
    const size_t count = static_cast<size_t>(options.burstInstances);
    table.section("Burst: " + std::to_string(count) + " instances at " +
                  std::to_string(options.burstRate) + " Hz each, " +
                  std::to_string(options.scaleSeconds) + " s window");
    // Only the rate is set here. The paced-calls mode is the one measureScale set earlier, so this
    // has to run after it.
    setDaemonSetting(rateVariable, std::to_string(options.burstRate));
    const ScaleResult single = runScale(1, options.scaleSeconds, context);
    const ScaleResult all = runScale(count, options.scaleSeconds, context);
    const Summary one = summarize(single.latencies);
    const Summary many = summarize(all.latencies);
    table.timing("call latency, 1 instance", one);
    table.timing("call latency, " + std::to_string(all.started) + " instances at once", many);
    table.ratioLine("p99 at " + std::to_string(all.started) + " / p99 at 1",
                    ratio(many.p99, one.p99), 3);
    // Failures of the single run count as well, since they would distort the baseline of the
    // ratio.
    if (all.started != count || !all.allCalling || all.failedCalls + single.failedCalls != 0) {
        table.note("not every instance started and called without failure");
    }
}

}  // namespace

void measureScale(const BenchOptions& options, const BenchContext& context, FigureTable& table) {
    // Capped at the number of slots that can be counted, because waiting for the first calls needs
    // a counter for every instance.
    const size_t count = static_cast<size_t>(
        std::min<int64_t>(options.scaleInstances, static_cast<int64_t>(maxCountedSlots)));
    table.section("Scale: " + std::to_string(count) +
                  " instances, daemons calling setTRQuality "
                  "and adjustTime at " +
                  std::to_string(options.scaleRate) + " Hz each, " +
                  std::to_string(options.scaleSeconds) + " s window");
    // The settings have to be in place before runScale, which starts the daemons.
    setDaemonSetting(modeVariable, pacedCallsMode);
    setDaemonSetting(rateVariable, std::to_string(options.scaleRate));
    // The baseline runs alone and is fully stopped before the large run begins.
    const ScaleResult single = runScale(1, options.scaleSeconds, context);
    const ScaleResult all = runScale(count, options.scaleSeconds, context);

    const Summary one = summarize(single.latencies);
    const Summary many = summarize(all.latencies);
    table.timing("call latency, 1 instance", one);
    table.timing("call latency, " + std::to_string(all.started) + " instances", many);
    table.ratioLine("p99 at " + std::to_string(all.started) + " / p99 at 1",
                    ratio(many.p99, one.p99), 3);
    const double window = static_cast<double>(all.windowNanoseconds);
    // CPU time over wall time: 500 ms in a 10 s window is 5 %. Several busy threads together can
    // go above 100.
    table.value("host CPU, " + std::to_string(all.started) + " instances",
                100.0 * ratio(static_cast<double>(all.cpuNanoseconds), window), "% of one core");
    // The divisor is at least 1, so a run in which nothing started does not divide by zero.
    table.value("host CPU per instance",
                100.0 * ratio(static_cast<double>(all.cpuNanoseconds), window) /
                    static_cast<double>(std::max<size_t>(all.started, 1)),
                "% of one core");
    // Bytes to KiB, then per instance: a growth of 64 MiB over 512 instances is 128 KiB each, and
    // 0.5 in the ratio to 256 KiB.
    const double perInstance = static_cast<double>(all.residentGrowth) / 1024.0 /
                               static_cast<double>(std::max<size_t>(all.started, 1));
    table.value("host resident memory per started instance", perInstance, "KiB");
    table.ratioLine("resident memory per instance / 256 KiB", perInstance / 256.0, 1);
    table.count("host threads with all instances started", all.threads, "threads");
    table.count("calls timed in the window", static_cast<long long>(many.count), "calls");
    table.duration("stop of all instances (64 threads, in start order)",
                   static_cast<double>(all.stopAllNanoseconds));
    printInitializeTimes(table, all.initialize);
    if (all.started != count) {
        table.note("only " + std::to_string(all.started) + " of " + std::to_string(count) +
                   " instances started");
    }
    if (!all.allCalling || !single.allCalling) table.note("not every daemon was calling");
    if (all.failedCalls + single.failedCalls != 0) {
        table.note(std::to_string(all.failedCalls + single.failedCalls) + " calls failed");
    }
    if (all.failureReports + single.failureReports != 0) {
        table.note(std::to_string(all.failureReports + single.failureReports) +
                   " daemons ended early and were reported");
    }
    if (all.missingSamples + single.missingSamples != 0) {
        table.note(std::to_string(all.missingSamples + single.missingSamples) +
                   " daemons left no samples");
    }
    // Comes last because it changes the daemons' rate setting, which the runs above depend on.
    measureBurst(options, context, table);
}

}  // namespace bench
