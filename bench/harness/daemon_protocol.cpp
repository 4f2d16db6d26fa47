// Names shared by marlet-bench and marlet-bench-daemon.
#include "bench/harness/daemon_protocol.h"

#include <cstdlib>

namespace bench {

const char* const modeVariable = "MARLET_BENCH_MODE";
const char* const scratchVariable = "MARLET_BENCH_SCRATCH";
const char* const exitMode = "exit";
const char* const idleMode = "idle";
const char* const timedDeathMode = "timed-death";
const char* const deathSpreadVariable = "MARLET_BENCH_DEATH_SPREAD_US";
const char* const deathMinimumVariable = "MARLET_BENCH_DEATH_MINIMUM_US";
const char* const pacedCallsMode = "paced-calls";
const char* const rateVariable = "MARLET_BENCH_RATE_HZ";
const char* const roundTripMode = "round-trip";
const char* const rawNameVariable = "MARLET_BENCH_RAW_NAME";
const char* const bareThriftNameVariable = "MARLET_BENCH_BARE_THRIFT_NAME";
const char* const chainIdVariable = "MARLET_BENCH_CHAIN_ID";
const char* const chainInstanceVariable = "MARLET_BENCH_CHAIN_INSTANCE";
const char* const blocksVariable = "MARLET_BENCH_BLOCKS";
const char* const callsPerBlockVariable = "MARLET_BENCH_CALLS_PER_BLOCK";

std::string deathStampFile(const std::string& scratch, const std::string& instID) {
    return scratch + "/" + instID + ".death";
}

std::string pacedSamplesFile(const std::string& scratch, const std::string& instID) {
    return scratch + "/" + instID + ".calls";
}

std::string roundTripSamplesFile(const std::string& scratch) {
    return scratch + "/round-trip.calls";
}

int64_t environmentNumber(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return *end == '\0' ? static_cast<int64_t>(value) : fallback;
}

std::string environmentText(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? text : "";
}

}  // namespace bench
