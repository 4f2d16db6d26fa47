// Building the daemon's last report.
#include "tools/ptpd_wrapper/final_report.h"

#include <cjson/cJSON.h>

#include <new>

namespace ptpd {
namespace {

constexpr uint8_t unknownGrandmasterAccuracy = 0xFE;
constexpr uint8_t noInstanceAccuracy = 0x00;

void setString(cJSON* object, const char* name, const std::string& value) {
    cJSON_DeleteItemFromObjectCaseSensitive(object, name);
    if (!cJSON_AddStringToObject(object, name, value.c_str())) throw std::bad_alloc();
}

// The last metadata stays, so the host keeps what was last known of the
// grandmaster next to why the daemon ended.
std::string metaDataWithReason(const std::string& lastMetaData, const std::string& reason) {
    cJSON* root = cJSON_Parse(lastMetaData.c_str());
    if (root != nullptr && !cJSON_IsObject(root)) {
        cJSON_Delete(root);
        root = nullptr;
    }
    if (root == nullptr) root = cJSON_CreateObject();
    if (root == nullptr) throw std::bad_alloc();
    char* text = nullptr;
    try {
        setString(root, "clockState", "FREERUN");
        setString(root, "reason", reason);
        setString(root, "lastReason", reason);
        text = cJSON_PrintUnformatted(root);
    } catch (...) {
        cJSON_Delete(root);
        throw;
    }
    cJSON_Delete(root);
    if (text == nullptr) throw std::bad_alloc();
    std::string result(text);
    cJSON_free(text);
    return result;
}

}  // namespace

std::string finalReasonText(const std::string& message) { return "FREERUN: " + message; }

FinalReport finalReportFor(const std::string& message,
                           const std::optional<QualityReport>& lastQuality,
                           const std::string& lastMetaData) {
    FinalReport report;
    report.reason = finalReasonText(message);
    report.metaData = metaDataWithReason(lastMetaData, report.reason);
    report.quality.portState = PortState::faulty;
    report.quality.clockAccuracy = unknownGrandmasterAccuracy;
    report.quality.instanceClockAccuracy = noInstanceAccuracy;
    const bool lastWasSame =
        lastQuality && lastQuality->offsetScaledLogVariance == finalReportVariance;
    report.quality.offsetScaledLogVariance =
        lastWasSame ? finalReportVarianceAfterSame : finalReportVariance;
    report.quality.reason = report.reason;
    return report;
}

}  // namespace ptpd
