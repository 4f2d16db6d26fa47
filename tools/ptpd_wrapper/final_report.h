// The daemon's last report, made when it is about to exit for a reason it
// knows (an interface without hardware time stamping, a missing interface,
// a configuration ptp4l or the daemon refuses, ptp4l ending): one metadata
// update and one quality report that carry the reason to the host, ahead
// of the plug-in's watchdog report of the exit itself.
//
// The plug-in forwards a quality only when its converted values differ
// from the last one it forwarded, and drops its reason with it.  The final
// quality is made to differ in the deviation: its offsetScaledLogVariance
// is 0xFFFE (the largest variance there is; the host reads a deviation of
// about 1.8e25), which regular reports do not carry: they pass on the
// grandmaster's variance, and masters announce 0xFFFF ("not computed") or
// a measured value far below.  Should the last report have carried 0xFFFE
// all the same, the final one carries 0xFFFD.  Its other fields say that
// nothing is known: port FAULTY (so no grandmaster accuracy is given) and
// the instance's accuracy 0x00 (the host reads -1.0, "none").
#ifndef MARLET_TOOLS_PTPD_WRAPPER_FINAL_REPORT_H
#define MARLET_TOOLS_PTPD_WRAPPER_FINAL_REPORT_H

#include <cstdint>
#include <optional>
#include <string>

#include "tools/ptpd_wrapper/base/engine.h"

namespace ptpd {

constexpr uint16_t finalReportVariance = 0xFFFE;
constexpr uint16_t finalReportVarianceAfterSame = 0xFFFD;

struct FinalReport {
    std::string reason;    // "FREERUN: interface eth3 does not exist"
    std::string metaData;  // the last metadata with clockState, reason and lastReason
    QualityReport quality;
};

// The reason as the host sees it: the daemon's message after the state
// word of a reference that is no longer steered, "FREERUN: ".
std::string finalReasonText(const std::string& message);

// lastQuality and lastMetaData are the last regular reports, if any.
FinalReport finalReportFor(const std::string& message,
                           const std::optional<QualityReport>& lastQuality,
                           const std::string& lastMetaData);

}  // namespace ptpd

#endif
