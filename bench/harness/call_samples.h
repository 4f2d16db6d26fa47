// Timed calls as the daemon side records them, and the files through which
// they reach the host.  Both sides are built together, so the records are
// written raw.
#ifndef MARLET_BENCH_CALL_SAMPLES_H
#define MARLET_BENCH_CALL_SAMPLES_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum Method : int32_t { setTRQualityCall = 0, adjustTimeCall = 1 };

// The peer a round trip went to.
enum Path : int32_t {
    rawPingPong = 0,
    bareThriftUnbuffered = 1,
    bareThriftBuffered = 2,
    wholeChain = 3,
    pathCount = 4
};

struct CallSample {
    int64_t start = 0;    // monotonic nanoseconds
    int64_t latency = 0;  // nanoseconds
    int32_t method = setTRQualityCall;
    int32_t path = wholeChain;
    int32_t failed = 0;
    int32_t reserved = 0;
};

// Written under a temporary name and renamed, so a reader never sees half.
bool writeSamples(const std::string& file, const std::vector<CallSample>& samples);
bool readSamples(const std::string& file, std::vector<CallSample>* samples);

bool writeStamp(const std::string& file, int64_t stamp);
bool readStamp(const std::string& file, int64_t* stamp);

bool fileExists(const std::string& file);

}  // namespace bench

#endif
