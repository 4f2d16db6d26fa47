// The time from a daemon's death to the host's report (the watchdog's
// kozel_setTRQuality), beside a bare pidfd wake-up after a child's exit.
// The daemon stamps the moment just before it exits; the deaths fall at
// random points of a second, so they meet the watchdog at every phase of
// its poll.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "bench/figures/bench_context.h"
#include "bench/figures/daemon_launch.h"
#include "bench/harness/abstract_socket.h"
#include "bench/harness/call_samples.h"
#include "bench/harness/daemon_protocol.h"
#include "bench/harness/monotonic_clock.h"
#include "bench/host/bench_host.h"
#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"

namespace bench {
namespace {

const int64_t reportTimeout = 5000000000;  // well beyond the watchdog's one-second poll

struct DeathSamples {
    std::vector<int64_t> report;
    std::vector<int64_t> pidfdWake;
    int missing = 0;
    int repeated = 0;
};

bool startDying(TRInstance** slot, const std::string& program) {
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_initialize(slot, nullptr, &status);
    if (status.code != 0) return false;
    if (kotrtest_setSubprocArgv0(slot, program.c_str()) == 0) kozeltr_start(slot, &status);
    if (status.json != nullptr) status.reallocate(&status, 0);
    if (status.code == 0 && *slot != nullptr && kotrtest_getPtpdPid(slot) > 0) return true;
    kozeltr_stop(slot);
    kozeltr_finalize(slot);
    return false;
}

void collectReport(TRInstance** slot, const BenchContext& context, DeathSamples* samples) {
    int64_t reported = 0;
    int64_t died = 0;
    if (waitForFailureReport(slot, reportTimeout, &reported) &&
        readStamp(deathStampFile(context.scratch, hexInstanceId(slot)), &died)) {
        samples->report.push_back(reported - died);
    } else {
        ++samples->missing;
    }
    kozeltr_stop(slot);
    kozeltr_finalize(slot);
    // Stop and finalize are not to add a report of their own.
    if (failureReportsFor(slot) > 1) ++samples->repeated;
}

// Starts a batch of dying daemons under the plug-in and collects the
// reports of those that started.
void runBatch(TRInstance** slots, size_t count, const BenchContext& context,
              DeathSamples* samples) {
    std::vector<bool> started(count, false);
    for (size_t i = 0; i < count; ++i) started[i] = startDying(&slots[i], context.daemonProgram);
    for (size_t i = 0; i < count; ++i) {
        if (started[i]) {
            collectReport(&slots[i], context, samples);
        } else {
            ++samples->missing;
        }
    }
}

int64_t timePidfdWake(const std::string& program, const std::string& scratch, size_t index,
                      const Environment& dieSoon) {
    const std::string instID = "pidfd-" + std::to_string(index);
    const pid_t child = vforkExecute(DaemonArguments(program, instID), dieSoon);
    if (child < 0) return -1;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    int64_t woken = -1;
    if (pidfd >= 0) {
        struct pollfd ready = {pidfd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(reportTimeout / 1000000)) == 1) {
            woken = monotonicNanoseconds();
        }
        close(pidfd);
    }
    waitpid(child, nullptr, 0);
    int64_t died = 0;
    if (woken < 0 || !readStamp(deathStampFile(scratch, instID), &died)) return -1;
    return woken - died;
}

}  // namespace

void measureDeathToReport(const BenchOptions& options, const BenchContext& context,
                          FigureTable& table) {
    table.section("Daemon death to the host's report (" + std::to_string(options.deaths) +
                  " deaths, " + std::to_string(options.deathsInParallel) + " at a time)");
    setDaemonSetting(modeVariable, timedDeathMode);
    setDaemonSetting(deathMinimumVariable, "0");
    setDaemonSetting(deathSpreadVariable, "1000000");
    // The bare child dies a few milliseconds in, when the parent is surely
    // waiting in poll.
    const Environment dieSoon(Settings{{modeVariable, timedDeathMode},
                                       {deathMinimumVariable, "5000"},
                                       {deathSpreadVariable, "5000"}});
    std::vector<TRInstance*> slots(static_cast<size_t>(options.deaths), nullptr);
    DeathSamples samples;
    const size_t batch = static_cast<size_t>(options.deathsInParallel);
    for (size_t first = 0; first < slots.size(); first += batch) {
        const size_t count = std::min(batch, slots.size() - first);
        runBatch(&slots[first], count, context, &samples);
        for (size_t i = first; i < first + count; ++i) {
            const int64_t wake = timePidfdWake(context.daemonProgram, context.scratch, i, dieSoon);
            if (wake >= 0) samples.pidfdWake.push_back(wake);
        }
    }
    const Summary report = summarize(samples.report);
    const Summary wake = summarize(samples.pidfdWake);
    table.timing("daemon death to kozel_setTRQuality report", report);
    table.timing("bare pidfd wake-up after a child's exit", wake);
    table.ratioLine("death-to-report / pidfd wake-up, median", ratio(report.median, wake.median),
                    10);
    if (samples.missing != 0) {
        table.note(std::to_string(samples.missing) + " deaths were not reported within 5 s");
    }
    if (samples.repeated != 0) {
        table.note(std::to_string(samples.repeated) + " deaths were reported more than once");
    }
}

}  // namespace bench
