// The host side of the benchmarks: kozel_* functions that return at once.
// They count the calls per instance for the scale figure and stamp the
// watchdog's failure reports for the death-to-report figure; nothing else
// is done, so that a figure shows the plug-in's cost and not the host's.
#ifndef MARLET_BENCH_BENCH_HOST_H
#define MARLET_BENCH_BENCH_HOST_H

#include <cstddef>
#include <cstdint>

namespace bench {

// From now on the calls whose TR instance ID is one of the slots are
// counted (one counted range at a time; at most maxCountedSlots).
void countCallsOf(void* const* slots, size_t count);
void stopCounting();
uint64_t countedCalls(size_t slotIndex);
const size_t maxCountedSlots = 4096;

// The monotonic stamp of the failure report for trInstanceId, waiting up to
// timeoutNanoseconds for it; false when none came.
bool waitForFailureReport(const void* trInstanceId, int64_t timeoutNanoseconds, int64_t* stamp);
// How many failure reports trInstanceId has had.
int failureReportsFor(const void* trInstanceId);

}  // namespace bench

#endif
