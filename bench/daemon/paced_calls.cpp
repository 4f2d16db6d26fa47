// A daemon of the scale figure: connected to its instance's session, it
// calls setTRQuality and adjustTime at a fixed rate, timing each call,
// until SIGUSR1; then it leaves its samples and waits for its end.
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "bench/daemon/daemon_modes.h"
#include "bench/harness/call_samples.h"
#include "bench/harness/daemon_protocol.h"
#include "bench/harness/monotonic_clock.h"
#include "bench/wire/call_arguments.h"
#include "marlet/trsubproc_client.h"

namespace bench {
namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    // Calls in progress resume; the sleep between two ticks is cut short
    // all the same, as sleeps are never restarted.
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

CallSample timedCall(int32_t method, const QualityArguments& quality) {
    koerr_Status status = KOERR_STATUS_INIT;
    CallSample sample;
    sample.method = method;
    sample.start = monotonicNanoseconds();
    if (method == setTRQualityCall) {
        trsubprocClient_setTRQuality(quality.ptpState, quality.clockAccuracy,
                                     quality.instanceClockAccuracy, quality.offsetScaledLogVariance,
                                     quality.reasonMsg, &status);
    } else {
        trsubprocClient_adjustTime(benchTrNanos, benchTkNanos, &status);
    }
    sample.latency = monotonicNanoseconds() - sample.start;
    sample.failed = status.code != 0 ? 1 : 0;
    if (status.json != nullptr) status.reallocate(&status, 0);
    return sample;
}

void sleepUntil(int64_t deadline) {
    const struct timespec until = {static_cast<time_t>(deadline / 1000000000),
                                   static_cast<long>(deadline % 1000000000)};
    while (!stopRequested &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

int runPacedCalls(const DaemonCommandLine& commandLine) {
    installStopHandler();
    const std::string file = pacedSamplesFile(environmentText(scratchVariable), commandLine.instID);
    std::vector<CallSample> samples;
    if (trsubprocClient_initialize(commandLine.instID.c_str(), commandLine.rpcServerInst.c_str()) !=
        0) {
        CallSample refused;
        refused.failed = 1;
        samples.push_back(refused);
        writeSamples(file, samples);
        idleUntilSignalled();
    }
    const int64_t rate = environmentNumber(rateVariable, 16);
    const int64_t period = 1000000000 / (rate > 0 ? rate : 1);
    samples.reserve(static_cast<size_t>(rate) * 2 * 300);
    int64_t next = monotonicNanoseconds();
    for (uint64_t tick = 0; !stopRequested; ++tick) {
        const QualityArguments quality = qualityForCall(tick);
        samples.push_back(timedCall(setTRQualityCall, quality));
        samples.push_back(timedCall(adjustTimeCall, quality));
        next += period;
        // A tick that overran its period is not made up for later.
        if (monotonicNanoseconds() > next) next = monotonicNanoseconds();
        sleepUntil(next);
    }
    writeSamples(file, samples);
    idleUntilSignalled();
}

}  // namespace bench
