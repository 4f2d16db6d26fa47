// The sync rates the ptp group runs at, and the small timing helpers its
// figures share: intervals, the two clocks' distance, polling for a
// condition.
#ifndef MARLET_BENCH_PTP_PTP_RATES_H
#define MARLET_BENCH_PTP_PTP_RATES_H

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "bench/harness/monotonic_clock.h"

namespace bench {

// logSyncInterval of each window: 1, 16 and 128 Syncs a second.
const int ptpRates[] = {0, -4, -7};
const int fastestPtpRate = -7;

inline int64_t intervalNanoseconds(int logSyncInterval) {
    return static_cast<int64_t>(std::ldexp(1e9, logSyncInterval));
}

// "128/s"
inline std::string rateName(int logSyncInterval) {
    return std::to_string(static_cast<int>(std::ldexp(1.0, -logSyncInterval))) + "/s";
}

// CLOCK_REALTIME minus CLOCK_MONOTONIC now: tkNanos and the capture's
// stamps are on the first, ptp4l's line stamps and the windows on the second.
inline int64_t realtimeAheadOfMonotonic() {
    struct timespec real {};
    clock_gettime(CLOCK_REALTIME, &real);
    const int64_t mono = monotonicNanoseconds();
    return static_cast<int64_t>(real.tv_sec) * 1000000000 + real.tv_nsec - mono;
}

// Polls ready every 2 ms; false when timeoutNanoseconds passed first.
template <typename Ready>
bool waitUntil(int64_t timeoutNanoseconds, Ready ready) {
    const int64_t deadline = monotonicNanoseconds() + timeoutNanoseconds;
    while (!ready()) {
        if (monotonicNanoseconds() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace bench

#endif
