// Relaying the engine's reports.
#include "tools/ptpd_wrapper/reporting_sink.h"

#include "tools/ptpd_wrapper/simulated_engine.h"

namespace ptpd {

void ReportingSink::reportQuality(const QualityReport& quality) {
    host_->postQuality(quality);
    std::lock_guard<std::mutex> lock(mutex_);
    status_.portState = portStateName(quality.portState);
    file_.write(status_);
}

void ReportingSink::reportOffset(const OffsetSample& sample) {
    host_->postOffset(sample);
    std::lock_guard<std::mutex> lock(mutex_);
    status_.offsetFromMasterNs = sample.tkNanos - sample.trNanos;
}

void ReportingSink::reportMetaData(const std::string& json) {
    host_->postMetaData(json);
    std::lock_guard<std::mutex> lock(mutex_);
    status_.metaData = json;
    file_.write(status_);
}

void ReportingSink::recordSelection(const HostSelection& selection) {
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
