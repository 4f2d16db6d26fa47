// What a process costs: the host's own CPU time of all its threads;
// another process's CPU time and proportional set size, and its children.
// The host's resident memory and thread count are the tests' process
// figures (tests/common/process_figures.h).
#ifndef MARLET_BENCH_PROCESS_USAGE_H
#define MARLET_BENCH_PROCESS_USAGE_H

#include <cstdint>
#include <vector>

namespace bench {

int64_t processCpuNanoseconds();

// User and system time of pid so far; -1 when it cannot be read.
int64_t cpuNanosecondsOf(int pid);
// Pss of pid from /proc/PID/smaps_rollup; -1 when it cannot be read.
int64_t proportionalBytesOf(int pid);
// The processes whose parent is pid.
std::vector<int> childrenOf(int pid);

}  // namespace bench

#endif
