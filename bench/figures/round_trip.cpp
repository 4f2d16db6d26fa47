// The round trip of one daemon call: the whole chain (client functions in
// the daemon process, session, handler, a host function that returns at
// once) beside a bare Thrift pair of the same interface and a raw
// Unix-domain ping-pong of the same message sizes, all timed by one client
// process in alternating blocks.
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/figures/bench_context.h"
#include "bench/figures/daemon_launch.h"
#include "bench/figures/raw_echo_server.h"
#include "bench/harness/abstract_socket.h"
#include "bench/harness/call_samples.h"
#include "bench/harness/daemon_protocol.h"
#include "bench/host/bench_host.h"
#include "bench/wire/bare_thrift_server.h"
#include "bench/wire/wire_sizes.h"
#include "marlet/trsubproc_server.h"

namespace bench {
namespace {

// The session's TR instance ID: the address of this variable.
void* chainSlot = nullptr;
// Together with the slot's address this names the session; the server is started with the same two
// values the client gets through its environment.
const int32_t chainInstance = 0;

using Latencies = std::map<std::pair<int32_t, int32_t>, std::vector<int64_t>>;

// The process ID keeps two benches running at the same time from claiming the same abstract socket
// name.
std::string ownName(const char* purpose) {
    return "marletBench_" + std::to_string(getpid()) + "_" + purpose;
}

// Latencies by (path, method); failed calls are counted, not timed.
Latencies sortSamples(const std::vector<CallSample>& samples, size_t* failures) {
    // Printing looks the latencies up by the same path and method pair, so every block of one path
    // ends up in one list.
    Latencies latencies;
    for (const CallSample& sample : samples) {
        if (sample.failed != 0) {
            ++*failures;
            continue;
        }
        latencies[{sample.path, sample.method}].push_back(sample.latency);
    }
    return latencies;
}

// Runs the client process to its end and returns what it timed. The client learns the socket
// names, the session and the amount of work from its environment alone.
std::vector<CallSample> driveRoundTrips(const BenchOptions& options, const BenchContext& context,
                                        const std::string& rawName, const std::string& bareName) {
    const Environment environment(
        Settings{{modeVariable, roundTripMode},
                 {rawNameVariable, rawName},
                 {bareThriftNameVariable, bareName},
                 {chainIdVariable, hexInstanceId(&chainSlot)},
                 {chainInstanceVariable, std::to_string(chainInstance)},
                 {blocksVariable, std::to_string(options.roundTripBlocks)},
                 {callsPerBlockVariable, std::to_string(options.roundTripPairsPerBlock)}});
    const pid_t driver =
        vforkExecute(DaemonArguments(context.daemonProgram, "round-trip"), environment);
    // A negative pid means that no child was started, so the wait is skipped. A client that ends
    // with any status but 0 counts as failed, and its samples are not read.
    if (driver < 0 || waitForExit(driver) != 0) {
        throw std::runtime_error("the round-trip client failed");
    }
    std::vector<CallSample> samples;
    // Read only after the client has exited, when it can write no more to the file.
    readSamples(roundTripSamplesFile(context.scratch), &samples);
    return samples;
}

// The map is not const because looking up a path without samples inserts an empty list, which is
// then summarized like the others.
void printMethod(FigureTable& table, const char* method, int32_t id, Latencies& latencies) {
    const Summary raw = summarize(latencies[{rawPingPong, id}]);
    const Summary bare = summarize(latencies[{bareThriftUnbuffered, id}]);
    const Summary buffered = summarize(latencies[{bareThriftBuffered, id}]);
    const Summary chain = summarize(latencies[{wholeChain, id}]);
    const std::string name(method);
    table.timing(name + ": raw Unix-domain ping-pong", raw);
    table.timing(name + ": bare Thrift pair, unbuffered client", bare);
    table.timing(name + ": bare Thrift pair, buffered client", buffered);
    table.timing(name + ": whole chain", chain);
    // The chain is set against the unbuffered bare client. A chain median of 46 us over a bare one
    // of 40 us gives 1.15.
    table.ratioLine(name + ": whole chain / bare Thrift, median", ratio(chain.median, bare.median),
                    1.15);
    table.ratioLine(name + ": whole chain / bare Thrift, p99", ratio(chain.p99, bare.p99), 1.3);
    table.ratioLine(name + ": whole chain / raw, median", ratio(chain.median, raw.median), 0);
    table.ratioLine(name + ": bare Thrift unbuffered / raw, median", ratio(bare.median, raw.median),
                    0);
    table.ratioLine(name + ": bare Thrift buffered / raw, median",
                    ratio(buffered.median, raw.median), 0);
}

}  // namespace

void measureRoundTrip(const BenchOptions& options, const BenchContext& context,
                      FigureTable& table) {
    // Measured first, because both the heading and the raw server's replies depend on the sizes.
    const WireSizes sizes = measureWireSizes();
    table.section(
        "Round trip of one daemon call (client in its own process; bytes request/reply: "
        "setTRQuality " +
        std::to_string(sizes.setTRQuality.request) + "/" +
        std::to_string(sizes.setTRQuality.reply) + ", adjustTime " +
        std::to_string(sizes.adjustTime.request) + "/" + std::to_string(sizes.adjustTime.reply) +
        ")");
    const std::string rawName = ownName("raw");
    const std::string bareName = ownName("thrift");
    std::vector<CallSample> samples;
    {
        // The servers live only in this block and are destroyed on the early return too. The raw
        // server's destructor joins a thread that serves until its client closes; by then the
        // client process has exited, which closes the connection.
        RawEchoServer raw(abstractPath(rawName), sizes);
        BareThriftServer bare(abstractPath(bareName));
        const int32_t started = trsubprocServer_startServer(&chainSlot, chainInstance);
        if (started != 0) {
            table.note("the session did not start: " + std::to_string(started));
            return;
        }
        // Counting starts before the client does, so its warm-up calls are included. The one slot
        // given here is read back as counter 0.
        countCallsOf(&chainSlot, 1);
        try {
            samples = driveRoundTrips(options, context, rawName, bareName);
        } catch (const std::exception& failure) {
            // A failed client is noted and not passed on, so the session is still stopped below.
            // The samples then stay empty and the tables are printed without them.
            table.note(failure.what());
        }
        trsubprocServer_stopServer(&chainSlot);
    }
    // Read after the session has stopped and before counting ends, so the number covers the
    // client's whole run.
    const uint64_t hostCalls = countedCalls(0);
    stopCounting();
    size_t failures = 0;
    Latencies latencies = sortSamples(samples, &failures);
    printMethod(table, "setTRQuality", setTRQualityCall, latencies);
    printMethod(table, "adjustTime", adjustTimeCall, latencies);
    // Every timed call of the chain, and those of the warm-up, must have
    // reached the host function.
    const int64_t chainPairs =
        options.roundTripBlocks * options.roundTripPairsPerBlock + roundTripWarmUpPairs;
    // Each pair makes two calls, one of each method. With 10 blocks of 100 pairs and 50 warm-up
    // pairs, 1050 pairs give 2100 expected calls.
    table.count(
        "host calls made by the whole chain (expected " + std::to_string(2 * chainPairs) + ")",
        static_cast<long long>(hostCalls), "calls");
    if (failures != 0) table.note(std::to_string(failures) + " calls failed and were not timed");
}

}  // namespace bench
