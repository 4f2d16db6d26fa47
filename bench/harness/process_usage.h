// What the host process costs: CPU time of all its threads, resident
// memory, and its thread count.
#ifndef MARLET_BENCH_PROCESS_USAGE_H
#define MARLET_BENCH_PROCESS_USAGE_H

#include <cstdint>

namespace bench {

int64_t processCpuNanoseconds();
int64_t residentBytes();
int threadCount();

}  // namespace bench

#endif
