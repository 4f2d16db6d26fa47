// What a process costs: the host's own CPU time of all its threads,
// resident memory and thread count; another process's CPU time and
// proportional set size, and its children.
#ifndef MARLET_BENCH_PROCESS_USAGE_H
#define MARLET_BENCH_PROCESS_USAGE_H

#include <time.h>

#include <cstdint>
#include <vector>

namespace bench {

int64_t processCpuNanoseconds();
int64_t residentBytes();
int threadCount();

// CPU time of all threads of pid so far, to the nanosecond (its CPU-time
// clock, as rusage counts it); -1 when it cannot be read.
int64_t cpuNanosecondsOf(int pid);
// A thread's CPU-time clock, readable from any thread while it lives.
clockid_t currentThreadCpuClock();
int64_t cpuNanosecondsOfClock(clockid_t clock);
// Pss of pid from /proc/PID/smaps_rollup; -1 when it cannot be read.
int64_t proportionalBytesOf(int pid);
// The processes whose parent is pid.
std::vector<int> childrenOf(int pid);

}  // namespace bench

#endif
