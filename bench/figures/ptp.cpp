// The ptp group: the project's linuxptp path (plug-in instance, ptpd_wrapper,
// its ptp4l) beside a bare ptp4l slave, in turn against the same plain
// ptp4l master on one veth pair with software time stamps.  The two slaves
// never run at once: two ptp4l on one veth end share the MAC-derived clock
// identity and could take each other's Delay_Resp.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <thread>

#include "bench/figures/bench_context.h"
#include "bench/harness/monotonic_clock.h"
#include "bench/harness/process_usage.h"
#include "bench/host/bench_host.h"
#include "bench/ptp/ptp4l_log.h"
#include "bench/ptp/ptp_peers.h"

namespace bench {
namespace {

using linuxptptest::NetnsPair;

const int64_t second = 1000000000;
const int64_t lockTimeout = 60 * second;
const int64_t lossTimeout = 30 * second;
// Logarithms to base 2 of the sync interval in seconds: 0 is one Sync a second, -4 is 16 and -7 is
// 128. measureInNamespace takes its CPU and Pss figures from the -7 run, so that value has to stay
// in the list.
const int rates[] = {0, -4, -7};

void sleepNanoseconds(int64_t nanoseconds) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

// Scales one second by a power of two: -4 gives 62500000 ns and -7 gives 7812500 ns. The result is
// exact down to -9, because 1e9 holds nine factors of two; below that the cast cuts the fraction
// off.
int64_t intervalNanoseconds(int logSyncInterval) {
    return static_cast<int64_t>(std::ldexp(1e9, logSyncInterval));
}

// CLOCK_REALTIME minus CLOCK_MONOTONIC now: tkNanos are on the first,
// ptp4l's line stamps on the second.
int64_t realtimeAheadOfMonotonic() {
    // The clocks are read one after the other, so the difference is short by the time between the
    // two reads. It is a single sample: it converts stamps correctly only as long as
    // CLOCK_REALTIME is not stepped afterwards.
    struct timespec real {};
    clock_gettime(CLOCK_REALTIME, &real);
    const int64_t mono = monotonicNanoseconds();
    return static_cast<int64_t>(real.tv_sec) * second + real.tv_nsec - mono;
}

// Polls ready every 2 ms and tests it before the deadline, so it runs at least once even with a
// zero timeout. Success may be noticed 2 ms or more late, which is why callers take their times
// from the recorded stamps and not from the moment this returns.
template <typename Ready>
bool waitUntil(int64_t timeout, Ready ready) {
    const int64_t deadline = monotonicNanoseconds() + timeout;
    while (!ready()) {
        if (monotonicNanoseconds() > deadline) return false;
        sleepNanoseconds(2000000);
    }
    return true;
}

// Durations in nanoseconds; a field stays -1 when its event was not seen before its wait ran out.
struct LockAndLoss {
    int64_t lock = -1;  // start to the first measurement
    int64_t loss = -1;  // master killed to its notice
    // Ours: master killed to our ptp4l's own ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES
    // line.  ptp4l adds a random part of up to one announce interval to
    // the time-out, drawn anew by every ptp4l, so this is the floor beside
    // our notice; the bare slave's line is beside the bare slave only.
    int64_t ptp4lNotice = -1;
};

LockAndLoss bareLockAndLoss(const NetnsPair& pair, const std::string& dir) {
    LockAndLoss result;
    auto master = startMaster(pair, 0, dir + "/master-bare.log");
    const std::string log = dir + "/bare-lock.log";
    // Taken before the slave process is launched, so the lock time includes process start, as it
    // does for the project's own instance.
    const int64_t start = monotonicNanoseconds();
    auto slave = startBareSlave(pair, 0, log);
    // The lower limit is 1 ms early because ptp4l cuts its stamps to the millisecond: a line
    // printed at 5.0007 s is stamped 5.000 and would be passed over if start were 5.0004 s.
    if (auto line = waitForPtp4lLine(log, "master offset", start - 1000000, lockTimeout)) {
        result.lock = line->at - start;
    }
    // Read before the kill, so the loss time includes the kill itself. It also serves as the lower
    // limit of the search below, which keeps out a time-out line the slave may have printed while
    // it was still waiting for its first master.
    const int64_t killed = monotonicNanoseconds();
    master->kill();
    if (auto line = waitForPtp4lLine(log, "ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES", killed - 1000000,
                                     lossTimeout)) {
        result.loss = line->at - killed;
    }
    slave->kill();
    return result;
}

LockAndLoss ownLockAndLoss(const NetnsPair& pair, const std::string& dir) {
    LockAndLoss result;
    auto master = startMaster(pair, 0, dir + "/master-own.log");
    OwnInstance instance(pair, 0, dir, dir + "/own-lock.log");
    // Recording has to be on before start(), or the first measurement, whose entry time gives the
    // lock time, could be missed.
    recordCallsOf(instance.id());
    const int64_t ahead = realtimeAheadOfMonotonic();
    const int64_t start = monotonicNanoseconds();
    instance.start();
    if (waitUntil(lockTimeout, [] { return !recordedMeasurements().empty(); })) {
        // enteredAt is on CLOCK_REALTIME and start on CLOCK_MONOTONIC. With ahead at 1000 s, start
        // at 50 s and an entry at 1052.5 s the lock took 2.5 s.
        result.lock = recordedMeasurements().front().enteredAt - ahead - start;
    }
    const int64_t killed = monotonicNanoseconds();
    master->kill();
    // Gives the time of the first non-SLAVE report at or after the kill, or -1 if there is none
    // yet. The comparison with killed leaves out reports from before the lock, when the instance
    // was not a slave either. Report times are on the monotonic clock and need no conversion.
    const auto lost = [killed] {
        for (const QualityReport& report : recordedQualities()) {
            if (report.at >= killed && !report.slave) return report.at;
        }
        return int64_t{-1};
    };
    if (waitUntil(lossTimeout, [&] { return lost() >= 0; })) result.loss = lost() - killed;
    // The notice has come or lossTimeout has already passed by now, so the log line gets only one
    // more second.
    if (auto line = waitForPtp4lLine(dir + "/own-lock.log", "ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES", killed - 1000000,
                                     second)) {
        result.ptp4lNotice = line->at - killed;
    }
    recordCallsOf(nullptr);
    return result;
}

struct Usage {
    int64_t cpu = 0;
    int64_t pss = 0;
};

// Sums CPU time and Pss over the processes. A negative reading counts as zero, so it cannot lower
// the sum. CPU is a running total since each process began: callers subtract two calls made with
// the same list.
Usage usageOf(const std::vector<int>& pids) {
    Usage usage;
    for (int pid : pids) {
        usage.cpu += std::max<int64_t>(cpuNanosecondsOf(pid), 0);
        usage.pss += std::max<int64_t>(proportionalBytesOf(pid), 0);
    }
    return usage;
}

// The given process comes first and its children follow; ownAtRate relies on that when it reads
// ptpd_wrapper alone through pids.front(). The list is a snapshot, so a child started later is not
// in it.
std::vector<int> withChildren(int pid) {
    std::vector<int> pids{pid};
    for (int child : childrenOf(pid)) pids.push_back(child);
    return pids;
}

struct RateRun {
    int logSyncInterval = 0;
    std::vector<RelayedMeasurement> relayed;  // ingress inside the window
    std::vector<Ptp4lLine> offsetLines;       // the instance's ptp4l's, inside the window
    int64_t realtimeAhead = 0;
    int64_t windowNanoseconds = 0;
    int64_t cpu = 0;  // host + ptpd_wrapper + ptp4l over the window
    int64_t hostCpu = 0;
    int64_t daemonCpu = 0;  // ptpd_wrapper
    int64_t pss = 0;  // ptpd_wrapper + ptp4l at the window's end
};

// Runs one instance at one rate and gathers what printRate and the CPU comparison need. The window
// opens only after the first relayed measurement, so start-up and locking cost nothing in the
// figures. When no measurement comes it throws, and unwinding disposes of the instance before the
// master.
RateRun ownAtRate(const NetnsPair& pair, int logSyncInterval, int64_t seconds,
                  const std::string& dir) {
    RateRun run;
    run.logSyncInterval = logSyncInterval;
    auto master = startMaster(pair, logSyncInterval, dir + "/master-rate.log");
    // The sign is dropped, so the logs are own-rate0, own-rate4 and own-rate7. Each rate needs its
    // own file, since the whole log is read back at the end.
    const std::string log = dir + "/own-rate" + std::to_string(-logSyncInterval) + ".log";
    OwnInstance instance(pair, logSyncInterval, dir, log);
    recordCallsOf(instance.id());
    instance.start();
    if (!waitUntil(lockTimeout, [] { return !recordedMeasurements().empty(); })) {
        throw std::runtime_error("no measurement relayed at sync interval " +
                                 std::to_string(logSyncInterval));
    }
    // Listed only after a measurement was relayed, when ptp4l must already be running as a child
    // of ptpd_wrapper.
    const std::vector<int> pids = withChildren(instance.daemon());
    run.realtimeAhead = realtimeAheadOfMonotonic();
    // The CPU counters are read just outside both ends of the window, before from and after to, so
    // they cover all of it plus the small cost of the readings themselves.
    const int64_t hostBefore = processCpuNanoseconds();
    const int64_t daemonsBefore = usageOf(pids).cpu;
    const int64_t wrapperBefore = cpuNanosecondsOf(pids.front());
    const int64_t from = monotonicNanoseconds();
    sleepNanoseconds(seconds * second);
    const int64_t to = monotonicNanoseconds();
    const Usage after = usageOf(pids);
    run.hostCpu = processCpuNanoseconds() - hostBefore;
    run.daemonCpu = cpuNanosecondsOf(pids.front()) - wrapperBefore;
    // after.cpu and daemonsBefore both cover ptpd_wrapper and its children, so their difference
    // added to the host's share is the CPU of the whole path.
    run.cpu = run.hostCpu + after.cpu - daemonsBefore;
    run.pss = after.pss;
    run.windowNanoseconds = to - from;
    // Measurements of Syncs that arrived in the window, relayed up to 1 s later.
    sleepNanoseconds(second);
    for (const RelayedMeasurement& m : recordedMeasurements()) {
        // Brings the arrival time onto the monotonic clock of from and to. The window is half
        // open, so a Sync that arrives exactly at its end is left out.
        const int64_t ingress = m.tkNanos - run.realtimeAhead;
        if (ingress >= from && ingress < to) run.relayed.push_back(m);
    }
    recordCallsOf(nullptr);
    for (const Ptp4lLine& line : readPtp4lLog(log)) {
        // Lines of the first second are skipped because measurementOf looks back up to one second:
        // a Sync that arrived before from is not in run.relayed, and its line would wrongly count
        // as unmatched. Requiring an offset here also lets measurementOf dereference
        // masterOffsetOf without a check.
        if (line.at >= from + second && line.at < to && masterOffsetOf(line.text)) {
            run.offsetLines.push_back(line);
        }
    }
    return run;
}

struct BareRun {
    int64_t cpu = 0;
    int64_t pss = 0;
    int64_t windowNanoseconds = 0;
};

BareRun bareAtRate(const NetnsPair& pair, int logSyncInterval, int64_t seconds,
                   const std::string& dir) {
    BareRun run;
    auto master = startMaster(pair, logSyncInterval, dir + "/master-bare-rate.log");
    const std::string log = dir + "/bare-rate.log";
    auto slave = startBareSlave(pair, logSyncInterval, log);
    // A lower limit of 0 accepts the line wherever it stands in the log; only the fact that the
    // slave is locked matters here, not when it happened.
    if (!waitForPtp4lLine(log, "master offset", 0, lockTimeout)) {
        throw std::runtime_error("the bare slave measured nothing");
    }
    const int64_t before = cpuNanosecondsOf(slave->pid());
    const int64_t from = monotonicNanoseconds();
    sleepNanoseconds(seconds * second);
    run.windowNanoseconds = monotonicNanoseconds() - from;
    // CPU and Pss have to be read while the slave still runs, hence before the kill.
    run.cpu = cpuNanosecondsOf(slave->pid()) - before;
    run.pss = proportionalBytesOf(slave->pid());
    slave->kill();
    return run;
}

struct Completeness {
    size_t relayed = 0;
    size_t duplicates = 0;
    size_t missed = 0;  // Syncs between two relayed ones that were not relayed
};

// Finds missing Syncs from the gaps between arrival times. At 7812500 ns a gap of 23437500 ns is
// three steps, so two were missed; rounding absorbs jitter of less than half an interval. The
// measurements must be in order of arrival. Losses before the first or after the last relayed Sync
// do not show, as there is no gap to measure.
Completeness completenessOf(const RateRun& run) {
    Completeness result;
    result.relayed = run.relayed.size();
    std::set<int64_t> seen;
    const double interval = static_cast<double>(intervalNanoseconds(run.logSyncInterval));
    int64_t previous = 0;
    for (const RelayedMeasurement& m : run.relayed) {
        // The arrival time identifies a Sync, so a repeated one is a second relay of the same
        // measurement. It leaves previous alone and does not affect the gap count.
        if (!seen.insert(m.tkNanos).second) {
            ++result.duplicates;
            continue;
        }
        if (previous != 0) {
            const long steps = std::lround(static_cast<double>(m.tkNanos - previous) / interval);
            if (steps > 1) result.missed += static_cast<size_t>(steps - 1);
        }
        previous = m.tkNanos;
    }
    return result;
}

// The relayed measurement of the Sync a "master offset" line was printed
// for: the latest one with the same offset that arrived before the line.
const RelayedMeasurement* measurementOf(const RateRun& run, const Ptp4lLine& line) {
    const int64_t offset = *masterOffsetOf(line.text);
    const RelayedMeasurement* found = nullptr;
    for (const RelayedMeasurement& m : run.relayed) {
        const int64_t ingress = m.tkNanos - run.realtimeAhead;
        // ptp4l's stamp is cut to the millisecond.
        if (ingress > line.at + 1000000) break;
        // Offsets are compared to the exact nanosecond. The same offset can occur more than once
        // within a second, above all at 128 Syncs a second, so the search goes on and the latest
        // match wins.
        if (m.tkNanos - m.trNanos == offset && ingress > line.at - second) found = &m;
    }
    return found;
}

void printRate(FigureTable& table, const RateRun& run) {
    const std::string at = "interval " + std::to_string(run.logSyncInterval) + ": ";
    const int64_t interval = intervalNanoseconds(run.logSyncInterval);
    const Completeness c = completenessOf(run);
    const size_t unique = c.relayed - c.duplicates;
    // Share of the Syncs between the first and last relayed one that got through: 1270 unique and
    // 10 missed give 1270 / 1280, about 99.2 %.
    const double complete = ratio(static_cast<double>(unique), static_cast<double>(unique + c.missed));
    table.count(at + "measurements relayed", static_cast<long long>(c.relayed), "measurements");
    // Calculated from the window's length and the nominal interval, not observed: 10 s at -7 gives
    // 1280.
    table.count(at + "Syncs of the master sent in the window",
                static_cast<long long>(run.windowNanoseconds / interval), "Syncs");
    // The percentage is cut to six characters, not rounded: 99.218750 shows as 99.218 and
    // 100.000000 as 100.00. The verdict also needs at least one measurement, so an empty run does
    // not pass for a complete one.
    table.verdict(at + "relayed / measured, duplicates",
                  std::to_string(100.0 * complete).substr(0, 6) + " %, " +
                      std::to_string(c.missed) + " missed, " + std::to_string(c.duplicates) +
                      " twice",
                  c.missed == 0 && c.duplicates == 0 && unique > 0);
    std::vector<int64_t> latencies;
    // Both stamps are on CLOCK_REALTIME, so they subtract directly; the line stamps below are
    // monotonic and need realtimeAhead.
    for (const RelayedMeasurement& m : run.relayed) latencies.push_back(m.enteredAt - m.tkNanos);
    std::vector<int64_t> floors;
    size_t identical = 0;
    for (const Ptp4lLine& line : run.offsetLines) {
        const RelayedMeasurement* m = measurementOf(run, line);
        // A line without a match is left out of the floors, and it keeps identical below the
        // number of lines, which fails the last verdict.
        if (m == nullptr) continue;
        ++identical;
        floors.push_back(line.at - (m->tkNanos - run.realtimeAhead));
    }
    const Summary relay = summarize(latencies);
    table.timing(at + "relay latency, ingress to kozel_adjustTime", relay);
    table.timing(at + "ingress to ptp4l's own line (ms stamps)", summarize(floors));
    // The bound is half a sync interval: 500 ms at 0 and 31.25 ms at -4. At -7 the half is 3906250
    // ns, which is less than 5 ms and so is the one used.
    const double bound = run.logSyncInterval == -7 ? std::min(5e6, interval / 2.0) : interval / 2.0;
    table.ratioLine(at + "relay latency p99 / " + formatDuration(bound), ratio(relay.p99, bound), 1);
    table.verdict(at + "offsets identical to ptp4l's lines",
                  std::to_string(identical) + " of " + std::to_string(run.offsetLines.size()),
                  identical == run.offsetLines.size() && identical > 0);
}

void measureInNamespace(const BenchOptions& options, const NetnsPair& pair,
                        const std::string& dir, FigureTable& table) {
    linuxptptest::enterNamespace(pair.slaveNamespace());
    const LockAndLoss bare = bareLockAndLoss(pair, dir);
    const LockAndLoss own = ownLockAndLoss(pair, dir);
    table.duration("bare slave: start to its first \"master offset\" line",
                   static_cast<double>(bare.lock));
    table.duration("ours: kozeltr_start to the first relayed measurement",
                   static_cast<double>(own.lock));
    table.ratioLine("first measurement, ours / bare", ratio(own.lock, bare.lock), 1.2);
    table.duration("announceReceiptTimeout x announce interval",
                   static_cast<double>(announceReceiptTimeout * second));
    table.duration("bare slave: master killed to ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES",
                   static_cast<double>(bare.loss));
    table.duration("ours: master killed to our ptp4l's ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES",
                   static_cast<double>(own.ptp4lNotice));
    table.duration("ours: master killed to the first non-SLAVE quality",
                   static_cast<double>(own.loss));
    // The floor is the slowest of the bare slave's time-out, our own ptp4l's and the nominal one.
    // With 3.4 s, 3.8 s and 3 s the bound is 4.05 s. A -1 for a line that never came drops out, as
    // the nominal time-out is larger.
    const double lossBound =
        static_cast<double>(std::max({bare.loss, own.ptp4lNotice, announceReceiptTimeout * second})) + 0.25e9;
    table.ratioLine("master loss, ours / (floor + 0.25 s)", ratio(own.loss, lossBound), 1);

    RateRun fastest;
    for (int rate : rates) {
        RateRun run = ownAtRate(pair, rate, options.ptpSeconds, dir);
        printRate(table, run);
        // Moved only after printRate has used it; the CPU and Pss lines below are all taken from
        // this run.
        if (rate == -7) fastest = std::move(run);
    }
    const BareRun bareFast = bareAtRate(pair, -7, options.ptpSeconds, dir);
    const double ownPerMeasurement =
        ratio(static_cast<double>(fastest.cpu), static_cast<double>(fastest.relayed.size()));
    // The bare slave relays nothing that could be counted, so its CPU is divided by the number of
    // Syncs due in its window.
    const double barePerMeasurement =
        ratio(static_cast<double>(bareFast.cpu),
              static_cast<double>(bareFast.windowNanoseconds / intervalNanoseconds(-7)));
    table.duration("CPU per measurement at 128/s, ours (host + ptpd_wrapper + ptp4l)",
                   ownPerMeasurement);
    const double measurements = static_cast<double>(std::max<size_t>(fastest.relayed.size(), 1));
    table.duration("  of it the host (library's threads)",
                   static_cast<double>(fastest.hostCpu) / measurements);
    table.duration("  of it ptpd_wrapper", static_cast<double>(fastest.daemonCpu) / measurements);
    // ptp4l's share is what remains of the total after the host and ptpd_wrapper are taken off.
    table.duration("  of it its ptp4l",
                   static_cast<double>(fastest.cpu - fastest.hostCpu - fastest.daemonCpu) /
                       measurements);
    table.duration("CPU per measurement at 128/s, bare ptp4l slave", barePerMeasurement);
    table.ratioLine("CPU per measurement, ours / bare", ratio(ownPerMeasurement, barePerMeasurement),
                    2);
    table.value("Pss of ptpd_wrapper + its ptp4l", static_cast<double>(fastest.pss) / 1048576.0,
                "MiB");
    table.value("Pss of the bare ptp4l", static_cast<double>(bareFast.pss) / 1048576.0, "MiB");
    // Compares the difference, not the totals: 7 MiB against 2 MiB is 5 MiB more and gives 1.25.
    table.ratioLine("Pss above the bare ptp4l / 4 MiB",
                    static_cast<double>(fastest.pss - bareFast.pss) / (4.0 * 1048576.0), 1);
}

}  // namespace

// An empty string means that network namespaces can be used; otherwise the text completes the note
// measurePtp prints.
std::string ptpUnavailableReason() { return linuxptptest::netnsUnavailableReason(); }

void measurePtp(const BenchOptions& options, const BenchContext& context, FigureTable& table) {
    table.section("PTP: ours (instance, ptpd_wrapper, ptp4l) beside a bare ptp4l slave, one master, "
                  "veth, software stamps, " + std::to_string(options.ptpSeconds) + " s per rate");
    const std::string reason = ptpUnavailableReason();
    if (!reason.empty()) {
        table.note("skipped: the ptp group " + reason);
        return;
    }
    const std::string dir = context.scratch + "/ptp";
    // mkdir also fails when the directory is already there, so the logs read later cannot be left
    // over from an earlier run.
    if (mkdir(dir.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + dir);
    // An exception that leaves a thread's function ends the process, so the worker hands its
    // message over here. It is thrown again on the calling thread once the namespaces and the
    // directory have been cleared away.
    std::string failure;
    {
        NetnsPair pair;
        // The thread that starts the instances is the only one in the
        // slave's namespace: the plug-in's threads and daemons follow it.
        std::thread worker([&] {
            try {
                measureInNamespace(options, pair, dir, table);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        });
        // The worker uses pair, dir and failure by reference, so it must have ended before the
        // pair is destroyed and before failure is read.
        worker.join();
    }
    linuxptptest::runCommand({"rm", "-rf", dir});
    if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace bench
