// How marlet-bench tells marlet-bench-daemon what to do, and where the
// daemon leaves its results.  The plug-in starts the daemon with the
// product's command line and closes every inherited descriptor, so the
// orders travel in the environment (which execv passes on) and the results
// come back as files in the run's scratch directory.
#ifndef MARLET_BENCH_DAEMON_PROTOCOL_H
#define MARLET_BENCH_DAEMON_PROTOCOL_H

#include <cstdint>
#include <string>

namespace bench {

// The daemon's behaviour; one of the mode names below.
extern const char* const modeVariable;
extern const char* const scratchVariable;  // the scratch directory

// Exits at once: the bare spawn-and-reap.
extern const char* const exitMode;
// Waits until a signal ends it: the instance cycle.
extern const char* const idleMode;
// Exits by itself after a random delay, leaving the stamp of its end.
extern const char* const timedDeathMode;
// The delay, in microseconds, is drawn from [minimum, minimum + spread).
extern const char* const deathSpreadVariable;
extern const char* const deathMinimumVariable;
// Connects and calls setTRQuality and adjustTime at a fixed rate until
// SIGUSR1, then leaves its samples and waits for the end.
extern const char* const pacedCallsMode;
extern const char* const rateVariable;  // calls of each method per second
// Times round trips on all paths of the round-trip figure.
extern const char* const roundTripMode;
extern const char* const rawNameVariable;         // abstract name of the raw echo peer
extern const char* const bareThriftNameVariable;  // abstract name of the bare Thrift server
extern const char* const chainIdVariable;         // the session's instID text
extern const char* const chainInstanceVariable;   // the session's rpcServerInst text
extern const char* const blocksVariable;
extern const char* const callsPerBlockVariable;
// Call pairs made on every path before the timed blocks.
const int64_t roundTripWarmUpPairs = 500;

// The daemon's instID argument names its files.
std::string deathStampFile(const std::string& scratch, const std::string& instID);
std::string pacedSamplesFile(const std::string& scratch, const std::string& instID);
std::string roundTripSamplesFile(const std::string& scratch);

// The environment value, or fallback when it is missing or not a number.
int64_t environmentNumber(const char* name, int64_t fallback);
std::string environmentText(const char* name);

}  // namespace bench

#endif
