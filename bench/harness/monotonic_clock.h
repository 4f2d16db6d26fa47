// The clock of every figure.  CLOCK_MONOTONIC is one clock for all processes
// of the machine, so a stamp taken in a daemon compares with one taken in
// the host.
#ifndef MARLET_BENCH_MONOTONIC_CLOCK_H
#define MARLET_BENCH_MONOTONIC_CLOCK_H

#include <time.h>

#include <cstdint>

namespace bench {

inline int64_t monotonicNanoseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace bench

#endif
