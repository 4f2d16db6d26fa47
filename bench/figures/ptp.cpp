// The ptp group: the project's linuxptp path (plug-in instance, ptpd_wrapper,
// its ptp4l) beside its floor, in alternating windows against the same
// plain ptp4l master on one veth pair with software time stamps.  The floor
// is a bare ptp4l slave pushing every Sync to a minimal monitor listener,
// plus a bare unbuffered Thrift pair making one call per Sync at the same
// rate.  The two slaves never run at once: two ptp4l on one veth end share
// the MAC-derived clock identity and could take each other's Delay_Resp.
// The master's Syncs are counted by sequenceId from a capture on the
// slave's interface, which runs through both windows of a rate.
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <thread>

#include "bench/figures/bench_context.h"
#include "bench/figures/ptp_instances.h"
#include "bench/harness/monotonic_clock.h"
#include "bench/harness/process_usage.h"
#include "bench/host/bench_host.h"
#include "bench/ptp/monitor_listener.h"
#include "bench/ptp/ptp4l_log.h"
#include "bench/ptp/ptp_peers.h"
#include "bench/ptp/ptp_rates.h"
#include "bench/ptp/sync_capture.h"
#include "bench/ptp/sync_counting.h"
#include "bench/wire/paced_thrift_pair.h"

namespace bench {
namespace {

using linuxptptest::NetnsPair;

const int64_t second = 1000000000;
const int64_t millisecond = 1000000;
const int64_t lockTimeout = 60 * second;
const int64_t lossTimeout = 30 * second;
// How long ptpd_wrapper is held with SIGSTOP, and how long after SIGCONT
// its drops and its recovery are still counted.
const int64_t stopLength = second;
const int64_t afterStop = 3 * second;

void sleepNanoseconds(int64_t nanoseconds) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}

int64_t median(std::vector<int64_t> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string bareRunDirectory(const std::string& dir) {
    const std::string run = dir + "/bare-run";
    mkdir(run.c_str(), 0755);
    return run;
}

struct LockAndLoss {
    std::vector<int64_t> locks;  // start to the first measurement, per start
    int64_t loss = -1;           // master killed to its notice, at the last start
    // Ours: master killed to our ptp4l's own ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES
    // line.  ptp4l adds a random part of up to one announce interval to
    // the time-out, drawn anew by every ptp4l, so this is the floor beside
    // our notice; the bare slave's line is beside the bare slave only.
    int64_t ptp4lNotice = -1;
};

LockAndLoss bareLockAndLoss(const NetnsPair& pair, const std::string& dir, int64_t starts) {
    LockAndLoss result;
    auto master = startMaster(pair, 0, dir + "/master-bare.log");
    const std::string run = bareRunDirectory(dir);
    for (int64_t i = 0; i < starts; ++i) {
        const std::string log = dir + "/bare-lock" + std::to_string(i) + ".log";
        MonitorListener listener(run + "/monitor.sock");
        const int64_t start = monotonicNanoseconds();
        auto slave = startBareSlave(pair, 0, log, run, listener.path());
        if (waitUntil(lockTimeout, [&] { return firstLockedSync(listener.records()) >= 0; })) {
            result.locks.push_back(firstLockedSync(listener.records()) - start);
        }
        if (i + 1 == starts) {
            const int64_t killed = monotonicNanoseconds();
            master->kill();
            if (auto line = waitForPtp4lLine(log, "ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES",
                                             killed - millisecond, lossTimeout)) {
                result.loss = line->at - killed;
            }
        }
        slave->kill();
    }
    return result;
}

LockAndLoss ownLockAndLoss(const NetnsPair& pair, const std::string& dir, int64_t starts) {
    LockAndLoss result;
    auto master = startMaster(pair, 0, dir + "/master-own.log");
    for (int64_t i = 0; i < starts; ++i) {
        const std::string log = dir + "/own-lock" + std::to_string(i) + ".log";
        OwnInstance instance(pair, 0, dir, log);
        recordCallsOf(instance.id());
        const int64_t ahead = realtimeAheadOfMonotonic();
        const int64_t start = monotonicNanoseconds();
        instance.start();
        if (waitUntil(lockTimeout, [] { return !recordedMeasurements().empty(); })) {
            result.locks.push_back(recordedMeasurements().front().enteredAt - ahead - start);
        }
        if (i + 1 == starts) {
            const int64_t killed = monotonicNanoseconds();
            master->kill();
            const auto lost = [killed] {
                for (const QualityReport& report : recordedQualities()) {
                    if (report.at >= killed && !report.slave) return report.at;
                }
                return int64_t{-1};
            };
            if (waitUntil(lossTimeout, [&] { return lost() >= 0; })) result.loss = lost() - killed;
            if (auto line = waitForPtp4lLine(log, "ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES",
                                             killed - millisecond, second)) {
                result.ptp4lNotice = line->at - killed;
            }
        }
        recordCallsOf(nullptr);
    }
    return result;
}

// The floor's window: the bare slave with its listener, and the Thrift pair.
struct FloorWindow {
    Completeness complete;
    size_t measurements = 0;  // Sync records the listener read in the window
    int64_t ptp4lCpu = 0;
    int64_t listenerCpu = 0;
    uint64_t calls = 0;
    int64_t clientCpu = 0;
    int64_t serverCpu = 0;
    int64_t pss = 0;
};

FloorWindow floorWindow(const NetnsPair& pair, int logSyncInterval, int64_t seconds,
                        const std::string& dir, SyncCapture& capture) {
    FloorWindow window;
    const std::string run = bareRunDirectory(dir);
    MonitorListener listener(run + "/monitor.sock");
    auto slave =
        startBareSlave(pair, logSyncInterval, dir + "/bare-rate.log", run, listener.path());
    if (!waitUntil(lockTimeout, [&] { return firstLockedSync(listener.records()) >= 0; })) {
        throw std::runtime_error("the bare slave pushed no Sync after a delay");
    }
    PacedThriftPair thrift(dir + "/bare-thrift.sock", intervalNanoseconds(logSyncInterval));
    if (!waitUntil(5 * second, [&] { return thrift.calls() > 0; })) {
        throw std::runtime_error("the bare Thrift pair made no call");
    }
    const int64_t ahead = realtimeAheadOfMonotonic();
    const int64_t ptp4lBefore = cpuNanosecondsOf(slave->pid());
    const int64_t listenerBefore = listener.cpuNanoseconds();
    const int64_t clientBefore = thrift.clientCpuNanoseconds();
    const int64_t serverBefore = thrift.serverCpuNanoseconds();
    const uint64_t callsBefore = thrift.calls();
    const int64_t from = monotonicNanoseconds();
    sleepNanoseconds(seconds * second);
    const int64_t to = monotonicNanoseconds();
    window.ptp4lCpu = cpuNanosecondsOf(slave->pid()) - ptp4lBefore;
    window.listenerCpu = listener.cpuNanoseconds() - listenerBefore;
    window.clientCpu = thrift.clientCpuNanoseconds() - clientBefore;
    window.serverCpu = thrift.serverCpuNanoseconds() - serverBefore;
    window.calls = thrift.calls() - callsBefore;
    window.pss = proportionalBytesOf(slave->pid());
    // The records of the window's last Syncs, pushed a moment later.
    sleepNanoseconds(200 * millisecond);
    const std::vector<MonitorRecord> records = listener.records();
    for (const MonitorRecord& record : records) {
        if (record.sync && record.receivedAt >= from && record.receivedAt < to)
            ++window.measurements;
    }
    window.complete = completenessOf(masterSyncsIn(capture.syncs(), from, to, ahead),
                                     syncSequenceIds(records), 0);
    slave->kill();
    return window;
}

// The given process comes first and its children follow; ownAtRate relies on that when it reads
// ptpd_wrapper alone through pids.front(). The list is a snapshot, so a child started later is not
// in it.
std::vector<int> withChildren(int pid) {
    std::vector<int> pids{pid};
    for (int child : childrenOf(pid)) pids.push_back(child);
    return pids;
}

int64_t cpuOf(const std::vector<int>& pids) {
    int64_t total = 0;
    for (int pid : pids) total += std::max<int64_t>(cpuNanosecondsOf(pid), 0);
    return total;
}

struct StoppedRun {
    Completeness complete;
    int64_t recovered = -1;  // SIGCONT to the next relayed measurement
};

// ptpd_wrapper held with SIGSTOP for stopLength: what the chain drops while
// it cannot read, counted by sequenceId.
StoppedRun stopWrapper(pid_t daemon, SyncCapture& capture, int64_t interval) {
    StoppedRun run;
    const int64_t ahead = realtimeAheadOfMonotonic();
    const int64_t from = monotonicNanoseconds();
    sleepNanoseconds(500 * millisecond);
    kill(daemon, SIGSTOP);
    sleepNanoseconds(stopLength);
    kill(daemon, SIGCONT);
    const int64_t resumed = monotonicNanoseconds();
    sleepNanoseconds(afterStop);
    const int64_t to = monotonicNanoseconds();
    sleepNanoseconds(second);
    std::vector<RelayedMeasurement> relayed;
    for (const RelayedMeasurement& m : recordedMeasurements()) {
        const int64_t ingress = m.tkNanos - ahead;
        if (ingress >= from && ingress < to) relayed.push_back(m);
        const int64_t entered = m.enteredAt - ahead;
        if (run.recovered < 0 && entered >= resumed) run.recovered = entered - resumed;
    }
    const MasterSyncs master = masterSyncsIn(capture.syncs(), from, to, ahead);
    const Matched matched = matchRelayed(relayed, master, interval);
    run.complete = completenessOf(master, matched.delivered, matched.unmatched);
    return run;
}

// Our window: the instance, its ptpd_wrapper and ptp4l, on the same master.
struct OwnWindow {
    int logSyncInterval = 0;
    Completeness complete;
    size_t exactStamps = 0;
    std::vector<RelayedMeasurement> relayed;  // ingress inside the window
    std::vector<Ptp4lLine> offsetLines;       // the instance's ptp4l's, inside the window
    int64_t realtimeAhead = 0;
    int64_t hostCpu = 0;     // the library's threads: the process less the capture
    int64_t wrapperCpu = 0;  // ptpd_wrapper
    int64_t ptp4lCpu = 0;
    int64_t pss = 0;  // ptpd_wrapper + ptp4l at the window's end
    bool stopped = false;
    StoppedRun stop;

    size_t measurements() const { return complete.received; }
};

OwnWindow ownWindow(const NetnsPair& pair, int logSyncInterval, int64_t seconds,
                    const std::string& dir, SyncCapture& capture, bool stopAfter) {
    OwnWindow run;
    run.logSyncInterval = logSyncInterval;
    const int64_t interval = intervalNanoseconds(logSyncInterval);
    const std::string log = dir + "/own-rate" + std::to_string(-logSyncInterval) + ".log";
    OwnInstance instance(pair, logSyncInterval, dir, log);
    recordCallsOf(instance.id());
    instance.start();
    if (!waitUntil(lockTimeout, [] { return !recordedMeasurements().empty(); })) {
        throw std::runtime_error("no measurement relayed at " + rateName(logSyncInterval));
    }
    const std::vector<int> pids = withChildren(instance.daemon());
    const std::vector<int> ptp4l(pids.begin() + 1, pids.end());
    run.realtimeAhead = realtimeAheadOfMonotonic();
    const int64_t processBefore = processCpuNanoseconds();
    const int64_t captureBefore = capture.cpuNanoseconds();
    const int64_t wrapperBefore = cpuNanosecondsOf(pids.front());
    const int64_t ptp4lBefore = cpuOf(ptp4l);
    const int64_t from = monotonicNanoseconds();
    sleepNanoseconds(seconds * second);
    const int64_t to = monotonicNanoseconds();
    run.wrapperCpu = cpuNanosecondsOf(pids.front()) - wrapperBefore;
    run.ptp4lCpu = cpuOf(ptp4l) - ptp4lBefore;
    run.hostCpu =
        processCpuNanoseconds() - processBefore - (capture.cpuNanoseconds() - captureBefore);
    for (int pid : pids) run.pss += std::max<int64_t>(proportionalBytesOf(pid), 0);
    // Measurements of Syncs that arrived in the window, relayed up to 1 s later.
    sleepNanoseconds(second);
    for (const RelayedMeasurement& m : recordedMeasurements()) {
        const int64_t ingress = m.tkNanos - run.realtimeAhead;
        if (ingress >= from && ingress < to) run.relayed.push_back(m);
    }
    const MasterSyncs master = masterSyncsIn(capture.syncs(), from, to, run.realtimeAhead);
    const Matched matched = matchRelayed(run.relayed, master, interval);
    run.complete = completenessOf(master, matched.delivered, matched.unmatched);
    run.exactStamps = matched.exact;
    for (const Ptp4lLine& line : readPtp4lLog(log)) {
        if (line.at >= from + second && line.at < to && masterOffsetOf(line.text)) {
            run.offsetLines.push_back(line);
        }
    }
    if (stopAfter) {
        run.stopped = true;
        run.stop = stopWrapper(instance.daemon(), capture, interval);
    }
    recordCallsOf(nullptr);
    return run;
}

// The relayed measurement of the Sync a "master offset" line was printed
// for: the latest one with the same offset that arrived before the line.
const RelayedMeasurement* measurementOf(const OwnWindow& run, const Ptp4lLine& line) {
    const int64_t offset = *masterOffsetOf(line.text);
    const RelayedMeasurement* found = nullptr;
    for (const RelayedMeasurement& m : run.relayed) {
        const int64_t ingress = m.tkNanos - run.realtimeAhead;
        // ptp4l's stamp is cut to the millisecond.
        if (ingress > line.at + millisecond) break;
        if (m.tkNanos - m.trNanos == offset && ingress > line.at - second) found = &m;
    }
    return found;
}

double perMeasurement(int64_t cpu, size_t measurements) {
    return ratio(static_cast<double>(cpu), static_cast<double>(measurements));
}

// CPU per measurement of the floor and of ours at one rate.
struct CpuFigures {
    double bare = 0;      // bare ptp4l with the monitor, per Sync
    double listener = 0;  // the minimal listener, per Sync
    double client = 0;    // bare unbuffered client, per call
    double server = 0;    // bare server, per call
    double host = 0;
    double wrapper = 0;
    double ptp4l = 0;

    double floor() const { return bare + listener + client + server; }
    double ours() const { return host + wrapper + ptp4l; }
};

// The mean of several window pairs' figures: where the threads of a pair's
// processes land moves a single pair's figures by a third on this kind of
// machine, either way.
CpuFigures meanOf(const std::vector<CpuFigures>& pairs) {
    CpuFigures mean;
    for (const CpuFigures& cpu : pairs) {
        mean.bare += cpu.bare;
        mean.listener += cpu.listener;
        mean.client += cpu.client;
        mean.server += cpu.server;
        mean.host += cpu.host;
        mean.wrapper += cpu.wrapper;
        mean.ptp4l += cpu.ptp4l;
    }
    const double n = static_cast<double>(std::max<size_t>(pairs.size(), 1));
    for (double* field : {&mean.bare, &mean.listener, &mean.client, &mean.server, &mean.host,
                          &mean.wrapper, &mean.ptp4l}) {
        *field /= n;
    }
    return mean;
}

CpuFigures cpuFigures(const FloorWindow& floor, const OwnWindow& own) {
    CpuFigures cpu;
    cpu.bare = perMeasurement(floor.ptp4lCpu, floor.measurements);
    cpu.listener = perMeasurement(floor.listenerCpu, floor.measurements);
    cpu.client = perMeasurement(floor.clientCpu, floor.calls);
    cpu.server = perMeasurement(floor.serverCpu, floor.calls);
    cpu.host = perMeasurement(own.hostCpu, own.measurements());
    cpu.wrapper = perMeasurement(own.wrapperCpu, own.measurements());
    cpu.ptp4l = perMeasurement(own.ptp4lCpu, own.measurements());
    return cpu;
}

void printCompleteness(FigureTable& table, const std::string& at, const FloorWindow& floor,
                       const OwnWindow& own) {
    table.note(at + "bare slave's monitor: " + countsText(floor.complete));
    table.note(at + "ours relayed: " + countsText(own.complete) + "; " +
               std::to_string(own.exactStamps) + " with tkNanos equal to the capture's stamp");
    const Completeness& c = own.complete;
    table.verdict(
        at + "ours missed <= bare missed, none twice, all matched",
        std::to_string(c.missed) + " <= " + std::to_string(floor.complete.missed) + ", " +
            std::to_string(c.duplicates) + " twice, " + std::to_string(c.unmatched) + " unmatched",
        c.sent > 0 && c.missed <= floor.complete.missed && c.duplicates == 0 && c.unmatched == 0);
}

void printRelay(FigureTable& table, const std::string& at, const OwnWindow& run) {
    const int64_t interval = intervalNanoseconds(run.logSyncInterval);
    std::vector<int64_t> latencies;
    for (const RelayedMeasurement& m : run.relayed) latencies.push_back(m.enteredAt - m.tkNanos);
    std::vector<int64_t> floors;
    size_t identical = 0;
    for (const Ptp4lLine& line : run.offsetLines) {
        const RelayedMeasurement* m = measurementOf(run, line);
        if (m == nullptr) continue;
        ++identical;
        floors.push_back(line.at - (m->tkNanos - run.realtimeAhead));
    }
    const Summary relay = summarize(latencies);
    table.timing(at + "relay latency, ingress to kozel_adjustTime", relay);
    table.timing(at + "ingress to ptp4l's own line (ms stamps)", summarize(floors));
    const double bound = run.logSyncInterval == fastestPtpRate ? 1e6 : interval / 2.0;
    table.ratioLine(at + "relay latency p99 / " + formatDuration(bound), ratio(relay.p99, bound),
                    1);
    table.verdict(at + "offsets identical to ptp4l's lines",
                  std::to_string(identical) + " of " + std::to_string(run.offsetLines.size()),
                  identical == run.offsetLines.size() && identical > 0);
}

void printCpu(FigureTable& table, const std::string& at, const CpuFigures& cpu) {
    table.duration(at + "CPU per measurement, ours (host + ptpd_wrapper + ptp4l)", cpu.ours());
    table.duration(at + "  of it the host (library's threads)", cpu.host);
    table.duration(at + "  of it ptpd_wrapper", cpu.wrapper);
    table.duration(at + "  of it its ptp4l", cpu.ptp4l);
    table.duration(at + "chain floor per measurement", cpu.floor());
    table.duration(at + "  bare ptp4l with the monitor, per Sync", cpu.bare);
    table.duration(at + "  minimal monitor listener, per Sync", cpu.listener);
    table.duration(at + "  bare unbuffered Thrift client, per call", cpu.client);
    table.duration(at + "  bare Thrift server, per call", cpu.server);
}

// One pair's share of the mean: ours and its floor, and ptpd_wrapper's.
void printPairCpu(FigureTable& table, const std::string& at, const CpuFigures& cpu) {
    table.note(at + "ours " + formatDuration(cpu.ours()) + " / chain floor " +
               formatDuration(cpu.floor()) + ", ptpd_wrapper " + formatDuration(cpu.wrapper) +
               " / (client + listener) " + formatDuration((cpu.client + cpu.listener)));
}

void printTargets(FigureTable& table, const CpuFigures& fast, const std::optional<CpuFigures>& slow,
                  const FloorWindow& fastFloor, const OwnWindow& fastOwn) {
    const std::string at = rateName(fastestPtpRate) + ": ";
    table.ratioLine(at + "CPU per measurement, ours / chain floor",
                    ratio(fast.ours(), fast.floor()), 1.3);
    table.ratioLine(at + "host / bare Thrift server", ratio(fast.host, fast.server), 1.2);
    table.ratioLine(at + "ptpd_wrapper / (bare client + listener)",
                    ratio(fast.wrapper, fast.client + fast.listener), 1.3);
    table.ratioLine(at + "ptp4l / bare ptp4l with monitor", ratio(fast.ptp4l, fast.bare), 1.15);
    table.ratioLine(at + "ours / bare ptp4l with monitor (information)",
                    ratio(fast.ours(), fast.bare), 0);
    if (slow) {
        table.duration("CPU per measurement, ours, at " + rateName(0), slow->ours());
        table.ratioLine("CPU per measurement, ours, " + rateName(0) + " / " +
                            rateName(fastestPtpRate) + " (information)",
                        ratio(slow->ours(), fast.ours()), 0);
    }
    table.value("Pss of ptpd_wrapper + its ptp4l", static_cast<double>(fastOwn.pss) / 1048576.0,
                "MiB");
    table.value("Pss of the bare ptp4l", static_cast<double>(fastFloor.pss) / 1048576.0, "MiB");
    table.ratioLine("Pss above the bare ptp4l / 4 MiB",
                    static_cast<double>(fastOwn.pss - fastFloor.pss) / (4.0 * 1048576.0), 1);
    if (fastOwn.stopped) {
        const Completeness& c = fastOwn.stop.complete;
        table.note("ptpd_wrapper stopped " + formatDuration(static_cast<double>(stopLength)) +
                   " at " + rateName(fastestPtpRate) + ": " + countsText(c) + " (" +
                   std::to_string(c.missed) + " dropped)");
        table.duration("  SIGCONT to the next relayed measurement",
                       static_cast<double>(fastOwn.stop.recovered));
    }
}

void printLock(FigureTable& table, const LockAndLoss& bare, const LockAndLoss& own) {
    const int64_t bareLock = median(bare.locks);
    const int64_t ownLock = median(own.locks);
    table.duration("bare slave: start to its first Sync after a Delay_Resp, median of " +
                       std::to_string(bare.locks.size()),
                   static_cast<double>(bareLock));
    table.duration("ours: kozeltr_start to the first relayed measurement, median of " +
                       std::to_string(own.locks.size()),
                   static_cast<double>(ownLock));
    const double lockBound = static_cast<double>(intervalNanoseconds(0) + 100 * millisecond);
    table.ratioLine("lock, (ours - bare) / (1 sync interval + 100 ms)",
                    ratio(static_cast<double>(ownLock - bareLock), lockBound), 1);
    table.duration("announceReceiptTimeout x announce interval",
                   static_cast<double>(announceReceiptTimeout * second));
    table.duration("bare slave: master killed to ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES",
                   static_cast<double>(bare.loss));
    table.duration("ours: master killed to our ptp4l's ANNOUNCE_RECEIPT_TIMEOUT_EXPIRES",
                   static_cast<double>(own.ptp4lNotice));
    table.duration("ours: master killed to the first non-SLAVE quality",
                   static_cast<double>(own.loss));
    const double lossBound = static_cast<double>(std::max(
                                 {bare.loss, own.ptp4lNotice, announceReceiptTimeout * second})) +
                             0.25e9;
    table.ratioLine("master loss, ours / (floor + 0.25 s)", ratio(own.loss, lossBound), 1);
}

// Returns the relay latency p99 at the fastest rate.
double measureInNamespace(const BenchOptions& options, const NetnsPair& pair,
                          const std::string& dir, FigureTable& table) {
    linuxptptest::enterNamespace(pair.slaveNamespace());
    const bool quick = options.ptpQuick != 0;
    if (!quick) {
        printLock(table, bareLockAndLoss(pair, dir, options.ptpStarts),
                  ownLockAndLoss(pair, dir, options.ptpStarts));
    }
    CpuFigures slow;
    CpuFigures fast;
    FloorWindow fastFloor;
    OwnWindow fastOwn;
    for (int rate : ptpRates) {
        if (quick && rate != fastestPtpRate) continue;
        auto master = startMaster(pair, rate, dir + "/master-rate.log");
        SyncCapture capture(pair.slaveInterface());
        // The targets are the fastest rate's: its pairs of windows take turns
        // several times, and the mean of their figures is judged.
        const int64_t pairs = rate == fastestPtpRate ? options.ptpCpuPairs : 1;
        std::vector<CpuFigures> each;
        for (int64_t i = 0; i < pairs; ++i) {
            const bool last = i + 1 == pairs;
            FloorWindow floor = floorWindow(pair, rate, options.ptpSeconds, dir, capture);
            OwnWindow own = ownWindow(pair, rate, options.ptpSeconds, dir, capture,
                                      rate == fastestPtpRate && last);
            const std::string at =
                rateName(rate) + (pairs > 1 ? " pair " + std::to_string(i + 1) : "") + ": ";
            if (capture.dropped() != 0) {
                table.note(at + std::to_string(capture.dropped()) +
                           " packets dropped by the capture");
            }
            printCompleteness(table, at, floor, own);
            printRelay(table, at, own);
            each.push_back(cpuFigures(floor, own));
            if (pairs > 1) printPairCpu(table, at, each.back());
            if (rate == fastestPtpRate && last) {
                fastFloor = floor;
                fastOwn = std::move(own);
            }
        }
        const CpuFigures cpu = meanOf(each);
        printCpu(table, rateName(rate) + (pairs > 1 ? " mean of the pairs" : "") + ": ", cpu);
        if (rate == 0) slow = cpu;
        if (rate == fastestPtpRate) fast = cpu;
    }
    printTargets(table, fast, quick ? std::nullopt : std::optional<CpuFigures>(slow), fastFloor,
                 fastOwn);
    std::vector<int64_t> latencies;
    for (const RelayedMeasurement& m : fastOwn.relayed)
        latencies.push_back(m.enteredAt - m.tkNanos);
    return summarize(latencies).p99;
}

// The daemon's run directory is /run/ptpd_wrapper, a tmpfs where it runs:
// the group keeps its files on one too (/dev/shm) when there is one, so
// that the status files' rewrites cost what they cost there.
std::string ptpScratch(const BenchContext& context) {
    struct statfs info {};
    if (statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC) {
        char path[] = "/dev/shm/marlet-bench-ptp-XXXXXX";
        if (mkdtemp(path) != nullptr) return path;
    }
    const std::string dir = context.scratch + "/ptp";
    if (mkdir(dir.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + dir);
    return dir;
}

}  // namespace

// An empty string means that network namespaces can be used; otherwise the text completes the note
// measurePtp prints.
std::string ptpUnavailableReason() { return linuxptptest::netnsUnavailableReason(); }

void measurePtp(const BenchOptions& options, const BenchContext& context, FigureTable& table) {
    table.section(
        "PTP: ours (instance, ptpd_wrapper, ptp4l) beside its floor (bare ptp4l with "
        "monitor and listener, bare Thrift pair), one master, veth, software stamps, " +
        std::to_string(options.ptpSeconds) + " s windows taking turns");
    const std::string reason = ptpUnavailableReason();
    if (!reason.empty()) {
        table.note("skipped: the ptp group " + reason);
        return;
    }
    const std::string dir = ptpScratch(context);
    table.note("run directories and status files in " + dir);
    std::string failure;
    double singleP99 = 0;
    {
        NetnsPair pair;
        // The thread that starts the instances is the only one in the
        // slave's namespace: the plug-in's threads and daemons follow it.
        std::thread worker([&] {
            try {
                singleP99 = measureInNamespace(options, pair, dir, table);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        });
        worker.join();
    }
    if (failure.empty() && options.ptpQuick == 0) {
        try {
            measurePtpInstances(options, dir, singleP99, table);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    linuxptptest::runCommand({"rm", "-rf", dir});
    if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace bench
