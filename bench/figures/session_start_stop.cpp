// Session start (trsubprocServer_startServer until it returns, the socket
// listening) beside a bare thread start with socket, bind and listen of the
// same name; session stop with one idle client connected beside the stop
// of a bare Thrift threaded server with one idle client.  Each round uses
// one name for all four, one after another.
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/figures/bench_context.h"
#include "bench/harness/abstract_socket.h"
#include "bench/harness/monotonic_clock.h"
#include "bench/wire/bare_thrift_client.h"
#include "bench/wire/bare_thrift_server.h"
#include "marlet/trsubproc_server.h"

namespace bench {
namespace {

struct SessionSamples {
    std::vector<int64_t> sessionStart;
    std::vector<int64_t> bareListen;
    std::vector<int64_t> sessionStop;
    std::vector<int64_t> bareThriftStart;
    std::vector<int64_t> bareThriftStop;
    int failures = 0;
};

// A thread that listens on path and says so, as a session's server thread
// does, with nothing else around it.
int64_t timeBareListen(const std::string& path) {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int fd = -1;
    const int64_t start = monotonicNanoseconds();
    std::thread listener([&] {
        const int listening = listenAt(path);
        std::lock_guard<std::mutex> lock(mutex);
        fd = listening;
        done = true;
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done; });
    }
    const int64_t elapsed = monotonicNanoseconds() - start;
    listener.join();
    if (fd < 0) return -1;
    close(fd);
    return elapsed;
}

// The product's session for id: start, one idle client, stop.
bool timeSession(void* id, int32_t instance, SessionSamples* samples) {
    int64_t start = monotonicNanoseconds();
    if (trsubprocServer_startServer(id, instance) != 0) return false;
    samples->sessionStart.push_back(monotonicNanoseconds() - start);
    std::unique_ptr<BareThriftClient> idle;
    try {
        idle = std::make_unique<BareThriftClient>(sessionPath(id, instance), false);
        // One call, so the connection has its thread and sits idle in a read.
        idle->adjustTime();
    } catch (...) {
        trsubprocServer_stopServer(id);
        throw;
    }
    start = monotonicNanoseconds();
    trsubprocServer_stopServer(id);
    samples->sessionStop.push_back(monotonicNanoseconds() - start);
    return true;
}

void timeBareThrift(const std::string& path, SessionSamples* samples) {
    int64_t start = monotonicNanoseconds();
    BareThriftServer server(path);
    samples->bareThriftStart.push_back(monotonicNanoseconds() - start);
    BareThriftClient idle(path, false);
    idle.adjustTime();
    start = monotonicNanoseconds();
    server.stop();
    samples->bareThriftStop.push_back(monotonicNanoseconds() - start);
}

void runRound(void* id, int32_t instance, SessionSamples* samples) {
    try {
        if (!timeSession(id, instance, samples)) {
            ++samples->failures;
            return;
        }
        const std::string path = sessionPath(id, instance);
        const int64_t listen = timeBareListen(path);
        if (listen < 0) {
            ++samples->failures;
            return;
        }
        samples->bareListen.push_back(listen);
        timeBareThrift(path, samples);
    } catch (const std::exception&) {
        ++samples->failures;
    }
}

}  // namespace

void measureSessionStartStop(const BenchOptions& options, const BenchContext&, FigureTable& table) {
    table.section("RPC server session start and stop (" + std::to_string(options.sessions) +
                  " rounds, one name per round)");
    // Each round's TR instance ID is the address of one of these.
    std::vector<void*> slots(static_cast<size_t>(options.sessions), nullptr);
    SessionSamples samples;
    for (size_t i = 0; i < slots.size(); ++i) {
        runRound(&slots[i], static_cast<int32_t>(i), &samples);
    }
    const Summary start = summarize(samples.sessionStart);
    const Summary listen = summarize(samples.bareListen);
    const Summary stop = summarize(samples.sessionStop);
    const Summary bareStop = summarize(samples.bareThriftStop);
    table.timing("trsubprocServer_startServer until it returns", start);
    table.timing("bare thread start + socket, bind, listen", listen);
    table.timing("bare Thrift threaded server start until listening",
                 summarize(samples.bareThriftStart));
    table.ratioLine("session start / bare thread + listen, median",
                    ratio(start.median, listen.median), 3);
    table.timing("trsubprocServer_stopServer, one idle client", stop);
    table.timing("bare Thrift threaded server stop, one idle client", bareStop);
    table.ratioLine("session stop / bare Thrift stop, median", ratio(stop.median, bareStop.median),
                    3);
    if (samples.failures != 0) {
        table.note(std::to_string(samples.failures) + " rounds failed and were left out");
    }
}

}  // namespace bench
