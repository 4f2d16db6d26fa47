// The client process of the round-trip figure.  It holds one connection on
// every path (raw ping-pong, bare Thrift unbuffered and buffered, the whole
// chain) and times the same pairs of calls on each, in blocks that take
// turns so that a change of load on the machine falls on all paths alike.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "bench/daemon/daemon_modes.h"
#include "bench/harness/abstract_socket.h"
#include "bench/harness/call_samples.h"
#include "bench/harness/daemon_protocol.h"
#include "bench/harness/monotonic_clock.h"
#include "bench/wire/bare_thrift_client.h"
#include "bench/wire/call_arguments.h"
#include "bench/wire/wire_sizes.h"
#include "marlet/trsubproc_client.h"

namespace bench {
namespace {

// One way of making the two calls; false when a call failed.
struct CallPath {
    std::function<bool(const QualityArguments&)> setTRQuality;
    std::function<bool()> adjustTime;
};

class RawPeer {
public:
    RawPeer(const std::string& path, const WireSizes& sizes)
        : fd(connectTo(path)), sizes(sizes), buffer(sizes.largest(), '\0') {}
    ~RawPeer() {
        if (fd >= 0) close(fd);
    }
    bool connected() const { return fd >= 0; }
    bool exchange(const MessageSizes& message) {
        return writeFully(fd, buffer.data(), message.request) &&
               readFully(fd, &buffer[0], message.reply);
    }
    const WireSizes& wire() const { return sizes; }

private:
    int fd;
    WireSizes sizes;
    std::string buffer;
};

bool chainSetTRQuality(const QualityArguments& quality) {
    koerr_Status status = KOERR_STATUS_INIT;
    trsubprocClient_setTRQuality(quality.ptpState, quality.clockAccuracy,
                                 quality.instanceClockAccuracy, quality.offsetScaledLogVariance,
                                 quality.reasonMsg, &status);
    if (status.json != nullptr) status.reallocate(&status, 0);
    return status.code == 0;
}

bool chainAdjustTime() {
    koerr_Status status = KOERR_STATUS_INIT;
    trsubprocClient_adjustTime(benchTrNanos, benchTkNanos, &status);
    if (status.json != nullptr) status.reallocate(&status, 0);
    return status.code == 0;
}

bool guarded(const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

CallPath thriftPath(BareThriftClient& client) {
    return CallPath{
        [&client](const QualityArguments& q) { return guarded([&] { client.setTRQuality(q); }); },
        [&client] { return guarded([&] { client.adjustTime(); }); }};
}

CallPath rawPath(RawPeer& peer) {
    return CallPath{
        [&peer](const QualityArguments&) { return peer.exchange(peer.wire().setTRQuality); },
        [&peer] { return peer.exchange(peer.wire().adjustTime); }};
}

void timePairs(const CallPath& path, int32_t pathId, int64_t pairs, uint64_t* callNumber,
               std::vector<CallSample>* samples) {
    for (int64_t i = 0; i < pairs; ++i) {
        const QualityArguments quality = qualityForCall((*callNumber)++);
        CallSample qualitySample;
        qualitySample.path = pathId;
        qualitySample.method = setTRQualityCall;
        qualitySample.start = monotonicNanoseconds();
        qualitySample.failed = path.setTRQuality(quality) ? 0 : 1;
        CallSample timeSample;
        timeSample.path = pathId;
        timeSample.method = adjustTimeCall;
        timeSample.start = monotonicNanoseconds();
        qualitySample.latency = timeSample.start - qualitySample.start;
        timeSample.failed = path.adjustTime() ? 0 : 1;
        timeSample.latency = monotonicNanoseconds() - timeSample.start;
        if (samples != nullptr) {
            samples->push_back(qualitySample);
            samples->push_back(timeSample);
        }
    }
}

int runBlocks(const std::vector<CallPath>& paths) {
    const int64_t blocks = environmentNumber(blocksVariable, 50);
    const int64_t pairsPerBlock = environmentNumber(callsPerBlockVariable, 200);
    std::vector<CallSample> samples;
    samples.reserve(static_cast<size_t>(blocks * pairsPerBlock * 2) * paths.size());
    std::vector<uint64_t> callNumbers(paths.size(), 0);
    // Warm-up: first connections, lazily built objects, caches.
    for (size_t p = 0; p < paths.size(); ++p) {
        timePairs(paths[p], static_cast<int32_t>(p), roundTripWarmUpPairs, &callNumbers[p],
                  nullptr);
    }
    for (int64_t block = 0; block < blocks; ++block) {
        for (size_t k = 0; k < paths.size(); ++k) {
            const size_t p = (static_cast<size_t>(block) + k) % paths.size();
            timePairs(paths[p], static_cast<int32_t>(p), pairsPerBlock, &callNumbers[p], &samples);
        }
    }
    return writeSamples(roundTripSamplesFile(environmentText(scratchVariable)), samples) ? 0 : 1;
}

}  // namespace

int runRoundTripDriver() {
    const WireSizes sizes = measureWireSizes();
    RawPeer raw(abstractPath(environmentText(rawNameVariable)), sizes);
    if (!raw.connected()) {
        std::perror("marlet-bench-daemon: raw peer");
        return 1;
    }
    const std::string barePath = abstractPath(environmentText(bareThriftNameVariable));
    try {
        BareThriftClient unbuffered(barePath, false);
        BareThriftClient buffered(barePath, true);
        if (trsubprocClient_initialize(environmentText(chainIdVariable).c_str(),
                                       environmentText(chainInstanceVariable).c_str()) != 0) {
            std::fprintf(stderr, "marlet-bench-daemon: the session refused the client\n");
            return 1;
        }
        // In the order of the Path numbers.
        std::vector<CallPath> paths = {rawPath(raw), thriftPath(unbuffered), thriftPath(buffered),
                                       CallPath{chainSetTRQuality, chainAdjustTime}};
        const int result = runBlocks(paths);
        trsubprocClient_finalize();
        return result;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "marlet-bench-daemon: %s\n", failure.what());
        return 1;
    }
}

}  // namespace bench
