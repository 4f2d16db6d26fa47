// The host side of the benchmarks: kozel_* functions that return at once.
// They count the calls per instance for the scale figure and stamp the
// watchdog's failure reports for the death-to-report figure; nothing else
// is done, so that a figure shows the plug-in's cost and not the host's.
#ifndef MARLET_BENCH_BENCH_HOST_H
#define MARLET_BENCH_BENCH_HOST_H

#include <cstddef>
#include <cstdint>
#include <vector>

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

// The calls of one PTP instance, as the host received them.
struct RelayedMeasurement {
    int64_t trNanos;
    int64_t tkNanos;
    int64_t enteredAt;     // CLOCK_REALTIME at kozel_adjustTime's entry, the clock of tkNanos
    const void* instance;  // the TR instance ID of the call
};
struct QualityReport {
    int64_t at;  // CLOCK_MONOTONIC
    bool slave;  // the reason names the port SLAVE
};

// From now on every adjustTime and setTRQuality of trInstanceId is kept,
// each with its stamp (one instance at a time); earlier ones are dropped.
void recordCallsOf(const void* trInstanceId);
// The same for several instances at once (at most maxRecordedInstances).
void recordCallsOf(const std::vector<const void*>& trInstanceIds);
const size_t maxRecordedInstances = 64;
std::vector<RelayedMeasurement> recordedMeasurements();
std::vector<QualityReport> recordedQualities();

}  // namespace bench

#endif
