// A thread's CPU-time clock: taken by the thread itself, read from any
// thread while it lives, to the nanosecond.
#ifndef MARLET_BENCH_THREAD_CLOCK_H
#define MARLET_BENCH_THREAD_CLOCK_H

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace bench {

inline clockid_t currentThreadCpuClock() {
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(pthread_self(), &clock);
    return clock;
}

// -1 when the clock cannot be read (its thread has ended).
inline int64_t cpuNanosecondsOfClock(clockid_t clock) {
    struct timespec used {};
    if (clock_gettime(clock, &used) != 0) return -1;
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

}  // namespace bench

#endif
