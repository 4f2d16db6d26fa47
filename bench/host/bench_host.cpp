// The five host functions and what they record.  A call is counted with one
// relaxed atomic increment; only failure reports, which are rare, take a
// lock.
#include "bench/host/bench_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "bench/harness/monotonic_clock.h"
#include "marlet/export.h"
#include "marlet/host_api.h"

namespace bench {
namespace {

std::atomic<void* const*> countedBase{nullptr};
std::atomic<size_t> countedSize{0};
std::atomic<uint64_t> counters[maxCountedSlots];

struct FailureReports {
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<const void*, int64_t> firstStamp;
    std::map<const void*, int> count;
};

FailureReports& failureReports() {
    static FailureReports reports;
    return reports;
}

struct Recording {
    std::atomic<const void*> instances[maxRecordedInstances] = {};
    std::atomic<size_t> count{0};
    std::mutex mutex;
    std::vector<RelayedMeasurement> measurements;
    std::vector<QualityReport> qualities;
};

Recording& recording() {
    static Recording kept;
    return kept;
}

int64_t realtimeNanoseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool recorded(const void* trInstanceId) {
    if (trInstanceId == nullptr) return false;
    const size_t count = recording().count.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i) {
        if (recording().instances[i].load(std::memory_order_relaxed) == trInstanceId) return true;
    }
    return false;
}

void recordMeasurement(const void* trInstanceId, int64_t trNanos, int64_t tkNanos) {
    // Stamped before the lock: the figure is the relay's latency, not ours.
    const RelayedMeasurement measurement{trNanos, tkNanos, realtimeNanoseconds(), trInstanceId};
    std::lock_guard<std::mutex> lock(recording().mutex);
    recording().measurements.push_back(measurement);
}

void recordQuality(const char* reason) {
    const QualityReport report{monotonicNanoseconds(),
                               reason != nullptr && std::strstr(reason, "port SLAVE") != nullptr};
    std::lock_guard<std::mutex> lock(recording().mutex);
    recording().qualities.push_back(report);
}

void count(const void* trInstanceId) {
    void* const* base = countedBase.load(std::memory_order_acquire);
    if (base == nullptr) return;
    const auto* slot = static_cast<void* const*>(trInstanceId);
    if (slot < base || slot >= base + countedSize.load(std::memory_order_relaxed)) return;
    counters[slot - base].fetch_add(1, std::memory_order_relaxed);
}

bool isFailureQuality(const TRQuality* quality) {
    return quality->instanceAccuracy == -2.0 && quality->slaveClockAccuracy == -2.0 &&
           quality->deviation == -2.0;
}

void recordFailureReport(const void* trInstanceId) {
    const int64_t stamp = monotonicNanoseconds();
    FailureReports& reports = failureReports();
    std::lock_guard<std::mutex> lock(reports.mutex);
    reports.firstStamp.emplace(trInstanceId, stamp);
    ++reports.count[trInstanceId];
    reports.arrived.notify_all();
}

}  // namespace

void countCallsOf(void* const* slots, size_t size) {
    stopCounting();
    if (size > maxCountedSlots) size = maxCountedSlots;
    for (size_t i = 0; i < size; ++i) counters[i].store(0, std::memory_order_relaxed);
    countedSize.store(size, std::memory_order_relaxed);
    countedBase.store(slots, std::memory_order_release);
}

void stopCounting() { countedBase.store(nullptr, std::memory_order_release); }

uint64_t countedCalls(size_t slotIndex) {
    return slotIndex < maxCountedSlots ? counters[slotIndex].load(std::memory_order_relaxed) : 0;
}

bool waitForFailureReport(const void* trInstanceId, int64_t timeoutNanoseconds, int64_t* stamp) {
    FailureReports& reports = failureReports();
    std::unique_lock<std::mutex> lock(reports.mutex);
    const bool arrived =
        reports.arrived.wait_for(lock, std::chrono::nanoseconds(timeoutNanoseconds),
                                 [&] { return reports.firstStamp.count(trInstanceId) != 0; });
    if (arrived) *stamp = reports.firstStamp[trInstanceId];
    return arrived;
}

void recordCallsOf(const void* trInstanceId) {
    recordCallsOf(std::vector<const void*>{trInstanceId});
}

void recordCallsOf(const std::vector<const void*>& trInstanceIds) {
    std::lock_guard<std::mutex> lock(recording().mutex);
    recording().count.store(0, std::memory_order_release);
    recording().measurements.clear();
    recording().qualities.clear();
    const size_t count = std::min(trInstanceIds.size(), maxRecordedInstances);
    for (size_t i = 0; i < count; ++i) {
        recording().instances[i].store(trInstanceIds[i], std::memory_order_relaxed);
    }
    recording().count.store(count, std::memory_order_release);
}

std::vector<RelayedMeasurement> recordedMeasurements() {
    std::lock_guard<std::mutex> lock(recording().mutex);
    return recording().measurements;
}

std::vector<QualityReport> recordedQualities() {
    std::lock_guard<std::mutex> lock(recording().mutex);
    return recording().qualities;
}

int failureReportsFor(const void* trInstanceId) {
    FailureReports& reports = failureReports();
    std::lock_guard<std::mutex> lock(reports.mutex);
    auto found = reports.count.find(trInstanceId);
    return found != reports.count.end() ? found->second : 0;
}

}  // namespace bench

extern "C" {

MARLET_EXPORT void kozel_adjustTime(void* trInstanceId, int64_t trNanos, int64_t tkNanos,
                                    koerr_Status*) {
    if (bench::recorded(trInstanceId)) bench::recordMeasurement(trInstanceId, trNanos, tkNanos);
    bench::count(trInstanceId);
}

MARLET_EXPORT void kozel_setTRQuality(void* trInstanceId, const TRQuality* quality,
                                      const char* reason, koerr_Status*) {
    // The handler never passes on -2.0 as the deviation, so only the
    // watchdog's report carries it in all three fields.
    if (bench::isFailureQuality(quality)) {
        bench::recordFailureReport(trInstanceId);
        return;
    }
    if (bench::recorded(trInstanceId)) bench::recordQuality(reason);
    bench::count(trInstanceId);
}

MARLET_EXPORT void kozel_updateMetaData(void* trInstanceId, const char*, koerr_Status*) {
    bench::count(trInstanceId);
}

MARLET_EXPORT void kozel_getSelectedTRMetaData(void* trInstanceId, kozel_ReallocFunction, char**,
                                               koerr_Status*) {
    bench::count(trInstanceId);
}

MARLET_EXPORT void kozel_getTRSelectionData(void* trInstanceId, TRSelectionData* selection,
                                            koerr_Status*) {
    selection->selected = 0;
    bench::count(trInstanceId);
}

}  // extern "C"
