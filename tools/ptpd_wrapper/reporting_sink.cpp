// Relaying the engine's reports.
#include "tools/ptpd_wrapper/reporting_sink.h"

#include "tools/ptpd_wrapper/base/engine.h"

namespace ptpd {

void ReportingSink::reportQuality(const QualityReport& quality) {
    host_->postQuality(quality);
    if (json_ != nullptr) json_->recordQuality(quality);
    std::lock_guard<std::mutex> lock(mutex_);
    lastQuality_ = quality;
    status_.portState = portStateName(quality.portState);
    file_.write(status_);
}

void ReportingSink::reportOffset(const OffsetSample& sample) {
    host_->postOffset(sample);
    if (json_ != nullptr) json_->recordOffset(sample);
    std::lock_guard<std::mutex> lock(mutex_);
    status_.offsetFromMasterNs = sample.tkNanos - sample.trNanos;
}

void ReportingSink::reportMetaData(const std::string& json) {
    host_->postMetaData(json);
    if (json_ != nullptr) json_->recordMetaData(json);
    std::lock_guard<std::mutex> lock(mutex_);
    status_.metaData = json;
    file_.write(status_);
}

void ReportingSink::reportFinalReason(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    final_ = finalReportFor(reason, lastQuality_, status_.metaData);
    // Only the metadata: the final quality's fields mark the report, they
    // are no grandmaster's.
    if (json_ != nullptr) json_->recordMetaData(final_->metaData);
    status_.metaData = final_->metaData;
    file_.write(status_);
}

void ReportingSink::reportManagementSocket(const std::string& path) {
    if (json_ != nullptr) json_->recordManagementSocket(path);
}

std::optional<FinalReport> ReportingSink::finalReport() {
    std::lock_guard<std::mutex> lock(mutex_);
    return final_;
}

void ReportingSink::recordSelection(const HostSelection& selection) {
    if (json_ != nullptr && selection.selected) json_->recordSelection(*selection.selected);
    std::lock_guard<std::mutex> lock(mutex_);
    if (selection.selected) status_.selectedByHost = *selection.selected ? "yes" : "no";
    if (selection.selectedMetaData) status_.selectedMetaData = *selection.selectedMetaData;
    file_.write(status_);
}

void ReportingSink::recordStopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.running = "no";
    file_.write(status_);
}

}  // namespace ptpd
