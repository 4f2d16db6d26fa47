// Every step that needs a pair's slave namespace (the capture's socket, the
// plug-in's instance) runs in a thread that entered it; the namespaces'
// threads run their pairs' steps side by side.
#include "bench/figures/ptp_instances.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bench/harness/monotonic_clock.h"
#include "bench/host/bench_host.h"
#include "bench/ptp/monitor_listener.h"
#include "bench/ptp/ptp_peers.h"
#include "bench/ptp/ptp_rates.h"
#include "bench/ptp/sync_capture.h"
#include "bench/ptp/sync_counting.h"

namespace bench {
namespace {

using linuxptptest::NetnsPair;

// Clock readings, timeouts and latencies here are in nanoseconds; the window lengths passed in are
// whole seconds.
const int64_t second = 1000000000;
// Bounds each bare slave's wait for its first locked Sync, and once more the joint wait for all of
// our instances to relay.
const int64_t lockTimeout = 60 * second;

using Pairs = std::vector<std::unique_ptr<NetnsPair>>;

// A thread that stays in one pair's slave namespace and runs the steps
// given to it.  It lives as long as the figure: the processes it starts
// (ptp4l, and the plug-in's ptpd_wrapper) end with the thread that
// started them.
class NamespaceWorker {
public:
    // The thread starts inside the constructor, so thread_ has to stay the last member: the mutex,
    // the condition and the flag must exist before serve uses them. The name is copied because the
    // caller's string may be gone by the time the thread reads it.
    explicit NamespaceWorker(const std::string& ns) : thread_([this, ns] { serve(ns); }) {}
    ~NamespaceWorker() {
        {
            // Set under the mutex, so the worker cannot check the flag, miss the change and then
            // sleep through the notification.
            std::lock_guard<std::mutex> lock(mutex_);
            quitting_ = true;
        }
        changed_.notify_all();
        // A step already posted is still run to its end before the join returns, since serve
        // leaves only when it finds no step.
        thread_.join();
    }

    // There is room for one step only. Call wait() before posting again, or the new step would
    // replace one that is waiting or running.
    void post(std::function<void()> step) {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = std::move(step);
        failure_.clear();
        changed_.notify_all();
    }
    // Waits for the posted step; its failure, or empty.
    std::string wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The worker empties step_ only after running it, so an empty step_ means done. Without a
        // posted step this returns at once.
        changed_.wait(lock, [this] { return !step_; });
        return failure_;
    }

private:
    void serve(const std::string& ns) {
        std::string entered;
        try {
            linuxptptest::enterNamespace(ns);
        } catch (const std::exception& error) {
            // An exception leaving the thread would end the process. It is kept instead and
            // becomes the failure of every step posted later, none of which is run outside the
            // namespace.
            entered = error.what();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return quitting_ || step_; });
            // Woken without a step, the worker can only have been told to quit.
            if (!step_) return;
            // The step runs unlocked, as it may take up to a minute. Reading step_ is still sound,
            // because nobody else changes it between post() and the end of wait().
            lock.unlock();
            std::string failure = entered;
            if (failure.empty()) {
                try {
                    step_();
                } catch (const std::exception& error) {
                    failure = error.what();
                }
            }
            lock.lock();
            failure_ = failure;
            // Cleared under the same lock that stored the failure, so a waiter that sees the step
            // gone also sees its result.
            step_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> step_;
    std::string failure_;
    bool quitting_ = false;
    std::thread thread_;
};

using Workers = std::vector<std::unique_ptr<NamespaceWorker>>;

// step(i) by the worker of pair i, all pairs at once; the first failure is
// thrown once all have ended.
template <typename Step>
void inEachNamespace(const Workers& workers, Step step) {
    // The step is captured by reference, which holds only because this function waits for every
    // worker before it returns. The index is copied, as it changes with the loop.
    for (size_t i = 0; i < workers.size(); ++i) workers[i]->post([&step, i] { step(i); });
    std::string first;
    for (const auto& worker : workers) {
        // Waiting goes on after a failure, because the other steps still use the caller's locals.
        // The failure kept is the first in pair order, not in time.
        const std::string failure = worker->wait();
        if (first.empty()) first = failure;
    }
    if (!first.empty()) throw std::runtime_error(first);
}

// Gives an empty string for a file that is missing or empty, so it can be used while building an
// error message.
std::string lastLineOf(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::string last;
    while (std::getline(in, line)) last = line;
    return last;
}

// What one rate needs, indexed like the pairs and workers. It is local to the rate's loop turn, so
// its masters and captures are gone before the next rate starts its own.
struct Peers {
    std::vector<std::string> dirs;
    std::vector<std::unique_ptr<Ptp4lPeer>> masters;
    std::vector<std::unique_ptr<SyncCapture>> captures;
};

// Starts a stock slave on each pair, waits until all are locked, then compares the Syncs captured
// from the masters during the window with the sequence IDs the slaves' monitors received.
Completeness bareWindow(const Pairs& pairs, const Workers& workers, Peers& peers,
                        int logSyncInterval, int64_t seconds) {
    const size_t n = pairs.size();
    std::vector<std::unique_ptr<MonitorListener>> listeners(n);
    std::vector<std::unique_ptr<Ptp4lPeer>> slaves(n);
    inEachNamespace(workers, [&](size_t i) {
        const std::string run = peers.dirs[i] + "/bare-run";
        // The result is ignored: the path is the same at each rate, so the directory may already
        // be there.
        mkdir(run.c_str(), 0755);
        // The listener comes first, since the slave is started with its socket path.
        listeners[i] = std::make_unique<MonitorListener>(run + "/monitor.sock");
        slaves[i] = startBareSlave(*pairs[i], logSyncInterval, peers.dirs[i] + "/bare.log", run,
                                   listeners[i]->path());
        if (!waitUntil(lockTimeout,
                       [&] { return firstLockedSync(listeners[i]->records()) >= 0; })) {
            throw std::runtime_error(
                "a bare slave pushed no Sync after a delay (" +
                std::to_string(listeners[i]->records().size()) +
                " records); its log: " + lastLineOf(peers.dirs[i] + "/bare.log") +
                "; master: " + lastLineOf(peers.dirs[i] + "/master.log"));
        }
    });
    // The window's limits are monotonic times; this offset goes with them so that they can be set
    // against realtime stamps.
    const int64_t ahead = realtimeAheadOfMonotonic();
    const int64_t from = monotonicNanoseconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int64_t to = monotonicNanoseconds();
    // Lets records of the last Syncs arrive. The window's end is already fixed, so this pause does
    // not lengthen it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Completeness total;
    for (size_t i = 0; i < n; ++i) {
        // All sequence IDs the monitor received are passed; the master's list alone is limited to
        // the window.
        total += completenessOf(masterSyncsIn(peers.captures[i]->syncs(), from, to, ahead),
                                syncSequenceIds(listeners[i]->records()), 0);
        // The bare slaves must be gone before our instances use the same pairs in the next window.
        slaves[i]->kill();
    }
    return total;
}

struct OwnResult {
    Completeness complete;
    std::vector<int64_t> latencies;
};

OwnResult ownWindow(const Pairs& pairs, const Workers& workers, Peers& peers, int logSyncInterval,
                    int64_t seconds) {
    const size_t n = pairs.size();
    std::vector<std::unique_ptr<OwnInstance>> instances(n);
    std::vector<const void*> ids(n);
    inEachNamespace(workers, [&](size_t i) {
        // Constructed but not started, so that the IDs are known and recording is on before the
        // first call can arrive.
        instances[i] = std::make_unique<OwnInstance>(*pairs[i], logSyncInterval, peers.dirs[i],
                                                     peers.dirs[i] + "/own.log");
        ids[i] = instances[i]->id();
    });
    recordCallsOf(ids);
    // A start points the process's standard streams at the instance's log
    // for a moment: one start at a time.
    std::mutex starting;
    inEachNamespace(workers, [&](size_t i) {
        std::lock_guard<std::mutex> lock(starting);
        instances[i]->start();
    });
    const auto allRelaying = [&] {
        std::vector<bool> relaying(n, false);
        for (const RelayedMeasurement& m : recordedMeasurements()) {
            // A flag stays set once its instance is seen. With three instances and measurements
            // from the first and third, the flags are true, false, true, and the wait goes on.
            for (size_t i = 0; i < n; ++i) relaying[i] = relaying[i] || m.instance == ids[i];
        }
        return std::find(relaying.begin(), relaying.end(), false) == relaying.end();
    };
    if (!waitUntil(lockTimeout, allRelaying)) {
        throw std::runtime_error("not every instance relayed a measurement");
    }
    const int64_t ahead = realtimeAheadOfMonotonic();
    const int64_t from = monotonicNanoseconds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int64_t to = monotonicNanoseconds();
    // A Sync that came in just before the end may be relayed after it; this second lets it be
    // recorded.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<RelayedMeasurement> all = recordedMeasurements();
    recordCallsOf(nullptr);
    OwnResult result;
    for (size_t i = 0; i < n; ++i) {
        std::vector<RelayedMeasurement> relayed;
        for (const RelayedMeasurement& m : all) {
            const int64_t ingress = m.tkNanos - ahead;
            // The window takes in its start and leaves out its end. The realtime stamp is first
            // made monotonic: a stamp of 1005 s with an offset of 1000 s is 5 s on the window's
            // clock.
            if (m.instance != ids[i] || ingress < from || ingress >= to) continue;
            relayed.push_back(m);
            // Uses the stamp as recorded, without the offset: a stamp of 5,000,000 entered at
            // 5,300,000 gives 300,000 ns.
            result.latencies.push_back(m.enteredAt - m.tkNanos);
        }
        const MasterSyncs master = masterSyncsIn(peers.captures[i]->syncs(), from, to, ahead);
        const Matched matched = matchRelayed(relayed, master, intervalNanoseconds(logSyncInterval));
        result.complete += completenessOf(master, matched.delivered, matched.unmatched);
    }
    return result;
}

}  // namespace

void measurePtpInstances(const BenchOptions& options, const std::string& dir, double singleP99,
                         FigureTable& table) {
    const size_t n = static_cast<size_t>(options.ptpInstances);
    Pairs pairs;
    // Declared after the pairs, so the worker threads are joined before the namespaces they stay
    // in are destroyed.
    Workers workers;
    for (size_t i = 0; i < n; ++i) {
        pairs.push_back(std::make_unique<NetnsPair>());
        workers.push_back(std::make_unique<NamespaceWorker>(pairs.back()->slaveNamespace()));
    }
    const std::string at = std::to_string(n) + " instances, ";
    for (int rate : ptpRates) {
        Peers peers;
        peers.masters.resize(n);
        peers.captures.resize(n);
        for (size_t i = 0; i < n; ++i) {
            peers.dirs.push_back(dir + "/many" + std::to_string(i));
            mkdir(peers.dirs.back().c_str(), 0755);
        }
        inEachNamespace(workers, [&](size_t i) {
            peers.masters[i] = startMaster(*pairs[i], rate, peers.dirs[i] + "/master.log");
            peers.captures[i] = std::make_unique<SyncCapture>(pairs[i]->slaveInterface());
        });
        // Both windows run one after the other against the same masters and captures, so the two
        // counts differ in the slave and not in the setup.
        const Completeness bare = bareWindow(pairs, workers, peers, rate, options.ptpSeconds);
        const OwnResult own = ownWindow(pairs, workers, peers, rate, options.ptpSeconds);
        const std::string here = at + rateName(rate) + ": ";
        table.note(here + "bare slaves' monitors: " + countsText(bare));
        table.note(here + "ours relayed: " + countsText(own.complete));
        const Completeness& c = own.complete;
        // Asking for at least one sent Sync keeps an empty window from passing, as 0 missed <= 0
        // missed would otherwise hold.
        table.verdict(
            here + "ours missed <= bare missed, none twice, all matched",
            std::to_string(c.missed) + " <= " + std::to_string(bare.missed) + ", " +
                std::to_string(c.duplicates) + " twice, " + std::to_string(c.unmatched) +
                " unmatched",
            c.sent > 0 && c.missed <= bare.missed && c.duplicates == 0 && c.unmatched == 0);
        const Summary relay = summarize(own.latencies);
        table.timing(here + "relay latency, ingress to kozel_adjustTime", relay);
        // The single instance's p99 was taken at this rate only. With 100 us there and 240 us
        // here, the ratio is 240 / 300 = 0.8.
        if (rate == fastestPtpRate) {
            table.ratioLine(here + "relay latency p99 / 3 x one instance's",
                            ratio(relay.p99, 3.0 * singleP99), 1);
        }
    }
}

}  // namespace bench
