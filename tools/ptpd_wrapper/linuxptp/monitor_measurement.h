// The offsets of ptp4l's monitor records, computed as ptp4l computes its
// master offset for the same Sync: t2 - t1 - correction - path delay, plus
// the UTC offset when ptp4l's clock is the system clock and the master's
// time is on the PTP scale.  The path delay is ptp4l's own filtered value
// for the master the Sync came from; until one is known, a Sync is not a
// measurement.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MONITOR_MEASUREMENT_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MONITOR_MEASUREMENT_H

#include <cstdint>
#include <optional>

#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/linuxptp/monitor_records.h"

namespace ptpd::linuxptp {

// ptp4l's master offset for a Sync record.
int64_t masterOffsetNs(const MonitorRecord& sync, int64_t pathDelayNs, int64_t utcCorrectionNs);

class MonitorMeasurement {
public:
    // The path delay ptp4l uses from now on for Syncs from source; none
    // when it is not known exactly (its Syncs are then not relayed).
    void pathDelay(const PortIdentity& source, std::optional<int64_t> delayNs);
    // The Sync as a sample (tkNanos its ingress, trNanos ingress minus the
    // master offset), or none while no path delay is known for its master.
    std::optional<OffsetSample> sync(const MonitorRecord& record, int64_t utcCorrectionNs) const;

private:
    PortIdentity source_;
    std::optional<int64_t> delayNs_;
};

}  // namespace ptpd::linuxptp

#endif
