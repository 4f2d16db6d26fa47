// A whole instance cycle, kozeltr_initialize, kozeltr_start, kozeltr_stop
// and kozeltr_finalize, with a daemon that waits for SIGTERM (and dies of
// it at once), beside the bare vfork + execv + waitpid of the same program
// exiting at once.  The two take turns.
//
// A host stops an instance that has been running for a while, not one
// whose watchdog has not even begun to poll; so the instance runs for a
// random part of a second (plus a settling time) between start and stop,
// untimed, and the stop meets the watchdog at a random point of its poll.
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "bench/figures/bench_context.h"
#include "bench/figures/daemon_launch.h"
#include "bench/harness/daemon_protocol.h"
#include "bench/harness/monotonic_clock.h"
#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"

namespace bench {
namespace {

const int64_t settleMicroseconds = 50000;
const int64_t pollPeriodMicroseconds = 1000000;

struct CycleSamples {
    std::vector<int64_t> whole;
    std::vector<int64_t> initialize;
    std::vector<int64_t> start;
    std::vector<int64_t> stop;
    std::vector<int64_t> finalize;
    std::vector<int64_t> bareSpawn;
    std::vector<int64_t> bareResume;  // until vfork returns in the parent
    int failures = 0;
};

void timeBareSpawn(const std::string& program, const Environment& exitAtOnce,
                   CycleSamples* samples) {
    const DaemonArguments arguments(program, "bare");
    const int64_t start = monotonicNanoseconds();
    const pid_t child = vforkExecute(arguments, exitAtOnce);
    const int64_t resumed = monotonicNanoseconds();
    if (child < 0 || waitForExit(child) != 0) return;
    samples->bareSpawn.push_back(monotonicNanoseconds() - start);
    samples->bareResume.push_back(resumed - start);
}

// The test hook that points the instance at the benchmark's daemon is
// called between initialize and start, outside the timed parts.
bool timeCycle(TRInstance** slot, const std::string& program, std::mt19937_64& random,
               CycleSamples* samples) {
    koerr_Status status = KOERR_STATUS_INIT;
    const int64_t t0 = monotonicNanoseconds();
    kozeltr_initialize(slot, nullptr, &status);
    const int64_t t1 = monotonicNanoseconds();
    if (status.code != 0 || kotrtest_setSubprocArgv0(slot, program.c_str()) != 0) {
        kozeltr_finalize(slot);
        return false;
    }
    const int64_t t2 = monotonicNanoseconds();
    kozeltr_start(slot, &status);
    const int64_t t3 = monotonicNanoseconds();
    const int64_t running =
        settleMicroseconds +
        static_cast<int64_t>(random() % static_cast<uint64_t>(pollPeriodMicroseconds));
    std::this_thread::sleep_for(std::chrono::microseconds(running));
    const int64_t t4 = monotonicNanoseconds();
    kozeltr_stop(slot);
    const int64_t t5 = monotonicNanoseconds();
    kozeltr_finalize(slot);
    const int64_t t6 = monotonicNanoseconds();
    if (status.json != nullptr) status.reallocate(&status, 0);
    if (status.code != 0) return false;
    samples->initialize.push_back(t1 - t0);
    samples->start.push_back(t3 - t2);
    samples->stop.push_back(t5 - t4);
    samples->finalize.push_back(t6 - t5);
    samples->whole.push_back((t1 - t0) + (t3 - t2) + (t6 - t4));
    return true;
}

}  // namespace

void measureInstanceCycle(const BenchOptions& options, const BenchContext& context,
                          FigureTable& table) {
    table.section("Instance cycle (" + std::to_string(options.cycles) +
                  " cycles; daemon ends at once on SIGTERM; stopped 0.05-1.05 s after start)");
    setDaemonSetting(modeVariable, idleMode);
    const Environment exitAtOnce(Settings{{modeVariable, exitMode}});
    std::vector<TRInstance*> slots(static_cast<size_t>(options.cycles), nullptr);
    CycleSamples samples;
    std::mt19937_64 random(static_cast<uint64_t>(monotonicNanoseconds()));
    for (TRInstance*& slot : slots) {
        timeBareSpawn(context.daemonProgram, exitAtOnce, &samples);
        if (!timeCycle(&slot, context.daemonProgram, random, &samples)) ++samples.failures;
    }
    const Summary whole = summarize(samples.whole);
    const Summary bare = summarize(samples.bareSpawn);
    table.timing("bare vfork + execv + waitpid of the daemon program", bare);
    table.timing("whole cycle: initialize + start + stop + finalize", whole);
    table.timing("  kozeltr_initialize", summarize(samples.initialize));
    table.timing("  kozeltr_start", summarize(samples.start));
    table.timing("  bare vfork + execv until the parent resumes", summarize(samples.bareResume));
    table.timing("  kozeltr_stop", summarize(samples.stop));
    table.timing("  kozeltr_finalize", summarize(samples.finalize));
    table.ratioLine("whole cycle / bare spawn-and-reap, median", ratio(whole.median, bare.median),
                    10);
    if (samples.failures != 0) {
        table.note(std::to_string(samples.failures) + " cycles failed and were left out");
    }
}

}  // namespace bench
