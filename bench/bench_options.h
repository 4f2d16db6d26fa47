// What a benchmark run measures and how much of it; all from the command
// line of marlet-bench.
#ifndef MARLET_BENCH_BENCH_OPTIONS_H
#define MARLET_BENCH_BENCH_OPTIONS_H

#include <cstdint>
#include <set>
#include <string>

namespace bench {

struct BenchOptions {
    // Round trips: blocks per path and call pairs per block.
    // Short blocks take turns often, which keeps the paths' medians apart
    // from the machine's changes of load.
    int64_t roundTripBlocks = 50;
    int64_t roundTripPairsPerBlock = 200;
    int64_t sessions = 200;
    int64_t cycles = 20;
    int64_t deaths = 32;
    int64_t deathsInParallel = 8;
    int64_t scaleInstances = 512;
    int64_t scaleSeconds = 30;
    int64_t scaleRate = 16;
    // The chain's round trip with a few instances calling fast at once.
    int64_t burstInstances = 16;
    int64_t burstRate = 128;
    // Seconds of relayed measurements per sync interval in the ptp group.
    int64_t ptpSeconds = 60;
    // Starts of the bare slave and of ours for the lock figure's medians.
    int64_t ptpStarts = 5;
    // Instances at once, each on its own veth pair, for the completeness counts.
    int64_t ptpInstances = 16;
    // Repetitions of the failover between two instances; the median is printed.
    int64_t ptpFailovers = 5;
    // Pairs of windows (the floor's, then ours) at 128 Syncs/s, whose mean
    // CPU figures the targets judge.
    int64_t ptpCpuPairs = 3;
    // Non-zero: the ptp group measures only the window pair at its fastest
    // rate and prints the CPU targets (no lock, other rates, instances or
    // failover): the quick loop while working on the relay's cost.
    int64_t ptpQuick = 0;
    // Figures to run; empty: all.
    std::set<std::string> only;

    bool runs(const std::string& figure) const { return only.empty() || only.count(figure) != 0; }
};

// The figure names --only accepts.
extern const char* const roundTripFigure;
extern const char* const sessionFigure;
extern const char* const cycleFigure;
extern const char* const deathFigure;
extern const char* const scaleFigure;
extern const char* const ptpFigure;
// Part of the ptp group: "--only=ptp" runs it too.
extern const char* const ptpFailoverFigure;

// False (with a message on stderr) for a command line it does not accept.
bool parseOptions(int argc, char** argv, BenchOptions* options);
void printUsage(const char* program);

}  // namespace bench

#endif
