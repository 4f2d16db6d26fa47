// What the linuxptp engine tells the host, derived from one set of ptp4l's
// data sets: the quality report, the offset sample and the metadata text.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_ENGINE_REPORTS_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_ENGINE_REPORTS_H

#include <cstdint>
#include <optional>
#include <string>

#include "tools/ptpd_wrapper/engine.h"
#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"

namespace ptpd::linuxptp {

// The data sets read from ptp4l in one round of requests.
struct Ptp4lSnapshot {
    PortDataSet port;
    ParentDataSet parent;
    DefaultDataSet own;
    CurrentDataSet current;
    TimeStatus time;
};

// Port state, the grandmaster's accuracy and variance, the own clock's
// accuracy, and a reason naming the state and the grandmaster.
QualityReport qualityOf(const Ptp4lSnapshot& snapshot);

// Whether two reports differ in anything the host sees (the reason follows
// the other fields, so it is not compared).
bool sameQuality(const QualityReport& a, const QualityReport& b);

// The last Sync as an offset sample, when it is newer than
// previousIngressNs and a grandmaster other than the own clock is present:
// tkNanos is its ingress time on the local clock and trNanos that instant on
// the grandmaster's clock, ingress minus master offset.
std::optional<OffsetSample> offsetOf(const Ptp4lSnapshot& snapshot, int64_t previousIngressNs);

// One JSON object with the members the simulated engine also reports:
// engine ("linuxptp"), portState ("SLAVE"), grandmasterIdentity, clockClass,
// grandmasterClockAccuracy, stepsRemoved, offsetFromMasterNs (ptp4l's
// master offset) and meanPathDelayNs.
std::string metaDataOf(const Ptp4lSnapshot& snapshot);

}  // namespace ptpd::linuxptp

#endif
