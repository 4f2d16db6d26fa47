// Relaying the engine's reports.
#include "tools/ptpd_wrapper/reporting_sink.h"

#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/base/metadata_pacer.h"

namespace ptpd {

void ReportingSink::reportQuality(const QualityReport& quality) {
    host_->postQuality(quality);
    if (json_ != nullptr) json_->recordQuality(quality);
    std::lock_guard<std::mutex> lock(mutex_);
    lastQuality_ = quality;
    // The file shows the port state alone of the quality.
    const std::string portState = portStateName(quality.portState);
    const bool changed = portState != status_.portState;
    status_.portState = portState;
    writeFile(changed);
}

void ReportingSink::reportOffset(const OffsetSample& sample) {
    host_->postOffset(sample);
    if (json_ != nullptr) json_->recordOffset(sample);
    std::lock_guard<std::mutex> lock(mutex_);
    status_.offsetFromMasterNs = sample.tkNanos - sample.trNanos;
    writeFile(false);
}

void ReportingSink::reportMetaData(const std::string& json) {
    host_->postMetaData(json);
    if (json_ != nullptr) json_->recordMetaData(json);
    std::lock_guard<std::mutex> lock(mutex_);
    const bool fact = metaDataFactsDiffer(status_.metaData, json);
    status_.metaData = json;
    writeFile(fact);
}

void ReportingSink::reportFinalReason(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    final_ = finalReportFor(reason, lastQuality_, status_.metaData);
    // Only the metadata: the final quality's fields mark the report, they
    // are no grandmaster's.
    if (json_ != nullptr) json_->recordMetaData(final_->metaData);
    status_.metaData = final_->metaData;
    writeFile(true);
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
    const DaemonStatus before = status_;
    if (selection.selected) status_.selectedByHost = *selection.selected ? "yes" : "no";
    if (selection.selectedMetaData) status_.selectedMetaData = *selection.selectedMetaData;
    // The selected metadata is the host's copy of some instance's, often
    // this one's: it changes with every update and is paced like the offset.
    if (status_.selectedByHost != before.selectedByHost) {
        writeFile(true);
    } else if (status_.selectedMetaData != before.selectedMetaData) {
        writeFile(false);
    } else if (filePace_.due(ReportPacer::Clock::now())) {
        file_.write(status_);
    }
}

void ReportingSink::recordStopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.running = "no";
    writeFile(true);
}

void ReportingSink::writeFile(bool fact) {
    if (filePace_.offer(fact, ReportPacer::Clock::now())) file_.write(status_);
}

}  // namespace ptpd
