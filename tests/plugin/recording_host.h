// A host for plug-in tests: the test binary defines kozel_setTRQuality and
// the other host functions, and this records the quality reports it gets.
#ifndef MARLET_TESTS_PLUGIN_RECORDING_HOST_H
#define MARLET_TESTS_PLUGIN_RECORDING_HOST_H

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "marlet/host_api.h"

namespace recordinghost {

struct QualityReport {
    void* trInstanceId;
    TRQuality quality;
    std::string reason;
    std::chrono::steady_clock::time_point at;
};

std::vector<QualityReport> qualityReports();
// Waits until at least count reports are in; false after timeout.
bool waitForQualityReports(size_t count, std::chrono::milliseconds timeout);

// From now on the host answers each report with this error and details,
// written through a reallocation callback that counts releases.
void failReportsWithDetails(int code, const char* json);
// How often the plug-in released details through that callback.
int detailReleases();

// From holdReports on, each report stays inside the host (after it has
// been recorded) until releaseReports.
void holdReports();
void releaseReports();

}  // namespace recordinghost

#endif
