// Relaying the engine's reports.
#include "tools/ptpd_wrapper/reporting_sink.h"

#include "tools/ptpd_wrapper/simulated_engine.h"

namespace ptpd {

void ReportingSink::reportQuality(const QualityReport& quality) {
    host_.setTRQuality(quality);
    status_.portState = portStateName(quality.portState);
    file_.write(status_);
}

void ReportingSink::reportOffset(const OffsetSample& sample) {
    host_.adjustTime(sample);
    status_.offsetFromMasterNs = sample.tkNanos - sample.trNanos;
}

void ReportingSink::reportMetaData(const std::string& json) {
    host_.updateMetaData(json);
    status_.metaData = json;
    bool selected = false;
    if (host_.isSelected(&selected)) status_.selectedByHost = selected ? "yes" : "no";
    std::string selectedJson;
    if (host_.selectedMetaData(&selectedJson)) status_.selectedMetaData = selectedJson;
    file_.write(status_);
}

}  // namespace ptpd
