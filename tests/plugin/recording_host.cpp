// The host functions of the recording host.  Only the quality report is
// used by the plug-in's lifecycle; the others answer neutrally.
#include "tests/plugin/recording_host.h"

#include <condition_variable>
#include <mutex>

#include "marlet/koerr_status.h"

namespace recordinghost {
namespace {

// Keeps the quality reports that arrive through kozel_setTRQuality in a process-wide list and lets
// a test shape the answer: an error with details, or a call that blocks until it is released. One
// mutex guards the list and the settings, and one condition variable announces both a new report
// and the end of a hold. Nothing here clears the list or the release counter, so counts run for
// the life of the process.
std::mutex& hostMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& reportsChanged() {
    static std::condition_variable changed;
    return changed;
}
std::vector<QualityReport>& reports() {
    static std::vector<QualityReport> list;
    return list;
}

// While failureCode is 0 a report is answered without touching its status, and failureJson is not
// read.
int failureCode = 0;
std::string failureJson;
int releases = 0;
bool held = false;

// Capacity 0 means release. Only that path takes hostMutex: kozel_setTRQuality writes the details
// with the mutex held, and a std::mutex must not be locked twice by one thread.
bool countingReallocate(koerr_Status* status, uint32_t newCapacity) {
    if (newCapacity == 0) {
        std::lock_guard<std::mutex> lock(hostMutex());
        ++releases;
    }
    return koerr_defaultReallocate(status, newCapacity);
}

}  // namespace

std::vector<QualityReport> qualityReports() {
    std::lock_guard<std::mutex> lock(hostMutex());
    return reports();
}

// Count is the total since the process started, so with two reports already in, a count of 2
// returns at once and a count of 3 waits for one more.
bool waitForQualityReports(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(hostMutex());
    return reportsChanged().wait_for(lock, timeout, [&] { return reports().size() >= count; });
}

// Copies json, which must not be null; code 0 turns the failure off again.
void failReportsWithDetails(int code, const char* json) {
    std::lock_guard<std::mutex> lock(hostMutex());
    failureCode = code;
    failureJson = json;
}

int detailReleases() {
    std::lock_guard<std::mutex> lock(hostMutex());
    return releases;
}

void holdReports() {
    std::lock_guard<std::mutex> lock(hostMutex());
    held = true;
}

void releaseReports() {
    {
        // The inner block drops the lock before notifying, so the woken threads can take it at
        // once.
        std::lock_guard<std::mutex> lock(hostMutex());
        held = false;
    }
    reportsChanged().notify_all();
}

}  // namespace recordinghost

using namespace recordinghost;

extern "C" {

__attribute__((visibility("default"))) void kozel_setTRQuality(void* trInstanceId,
                                                               const TRQuality* quality,
                                                               const char* reason,
                                                               koerr_Status* status) {
    std::unique_lock<std::mutex> lock(hostMutex());
    // Copies the quality and the reason, so the record does not depend on the caller's buffers.
    reports().push_back({trInstanceId, *quality, reason, std::chrono::steady_clock::now()});
    if (failureCode != 0) {
        // Set before the details are written, so that they are allocated and later released
        // through the counting callback.
        status->reallocate = countingReallocate;
        koerr_setCode(status, failureCode);
        koerr_setJson(status, failureJson.c_str());
    }
    // Notifies before the hold, so waitForQualityReports sees a report whose call is still
    // blocked. The wait gives up the mutex, which lets releaseReports clear the flag.
    reportsChanged().notify_all();
    reportsChanged().wait(lock, [] { return !held; });
}

__attribute__((visibility("default"))) void kozel_adjustTime(void*, int64_t, int64_t,
                                                             koerr_Status*) {}

__attribute__((visibility("default"))) void kozel_updateMetaData(void*, const char*,
                                                                 koerr_Status*) {}

__attribute__((visibility("default"))) void kozel_getSelectedTRMetaData(void*,
                                                                        kozel_ReallocFunction,
                                                                        char**, koerr_Status*) {}

__attribute__((visibility("default"))) void kozel_getTRSelectionData(void*,
                                                                     TRSelectionData* selection,
                                                                     koerr_Status*) {
    selection->selected = 0;
}

}  // extern "C"
