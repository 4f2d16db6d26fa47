// Turning ptp4l's data sets into the engine's reports.
#include "tools/ptpd_wrapper/linuxptp/engine_reports.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace ptpd::linuxptp {

namespace {

PortState portStateOf(uint8_t value) {
    // Numbers outside the standard's states would be reported as faulty.
    if (value < 1 || value > 9) return PortState::faulty;
    return static_cast<PortState>(value);
}

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

}  // namespace

QualityReport qualityOf(const Ptp4lSnapshot& snapshot) {
    QualityReport report;
    report.portState = portStateOf(snapshot.port.portState);
    report.clockAccuracy = snapshot.parent.grandmasterQuality.clockAccuracy;
    report.instanceClockAccuracy = snapshot.own.quality.clockAccuracy;
    report.offsetScaledLogVariance = snapshot.parent.grandmasterQuality.offsetScaledLogVariance;
    report.reason = "ptp4l port " + portStateName(snapshot.port.portState) + ", grandmaster " +
                    formatClockIdentity(snapshot.parent.grandmasterIdentity) + " class " +
                    std::to_string(snapshot.parent.grandmasterQuality.clockClass);
    return report;
}

bool sameQuality(const QualityReport& a, const QualityReport& b) {
    return a.portState == b.portState && a.clockAccuracy == b.clockAccuracy &&
           a.instanceClockAccuracy == b.instanceClockAccuracy &&
           a.offsetScaledLogVariance == b.offsetScaledLogVariance;
}

std::optional<OffsetSample> offsetOf(const Ptp4lSnapshot& snapshot, int64_t previousIngressNs) {
    const TimeStatus& time = snapshot.time;
    if (time.gmPresent == 0 || time.ingressTimeNs == 0 || time.ingressTimeNs == previousIngressNs) {
        return std::nullopt;
    }
    OffsetSample sample;
    sample.tkNanos = time.ingressTimeNs;
    sample.trNanos = time.ingressTimeNs - time.masterOffsetNs;
    return sample;
}

std::string metaDataOf(const Ptp4lSnapshot& snapshot) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    if (!root) throw std::bad_alloc();
    cJSON* object = root.get();
    const ClockQuality& grandmaster = snapshot.parent.grandmasterQuality;
    bool complete =
        cJSON_AddStringToObject(object, "engine", "linuxptp") &&
        cJSON_AddStringToObject(object, "portState", portStateName(snapshot.port.portState).c_str()) &&
        cJSON_AddStringToObject(object, "grandmasterIdentity",
                                formatClockIdentity(snapshot.parent.grandmasterIdentity).c_str()) &&
        cJSON_AddNumberToObject(object, "clockClass", grandmaster.clockClass) &&
        cJSON_AddNumberToObject(object, "grandmasterClockAccuracy", grandmaster.clockAccuracy) &&
        cJSON_AddNumberToObject(object, "stepsRemoved", snapshot.current.stepsRemoved) &&
        cJSON_AddNumberToObject(object, "offsetFromMasterNs",
                                static_cast<double>(snapshot.time.masterOffsetNs)) &&
        cJSON_AddNumberToObject(object, "meanPathDelayNs", snapshot.current.meanPathDelayNs);
    if (!complete) throw std::bad_alloc();
    char* text = cJSON_PrintUnformatted(object);
    if (!text) throw std::bad_alloc();
    std::string result(text);
    cJSON_free(text);
    return result;
}

}  // namespace ptpd::linuxptp
