// Which of ptp4l's TIME_STATUS_NP readings are measurements to relay.
//
// A free-running ptp4l advances the last Sync's ingress time for every Sync,
// but it computes a master offset only once it knows a path delay: until
// then the reading carries the offset it held before (0 at start, or the
// previous grandmaster's last offset after a change of grandmaster).  Such
// a reading is a placeholder, not a measurement.  The tracker relays a
// reading once, when its Sync is new, a path delay is known, and the offset
// has changed since the grandmaster was last seen to change.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_SAMPLE_TRACKER_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_SAMPLE_TRACKER_H

#include <optional>

#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"

namespace ptpd::linuxptp {

class SampleTracker {
public:
    // True while no measurement against the current grandmaster has been
    // relayed: offer() then needs to know whether a path delay is known.
    bool awaitingMeasurement() const { return !measuring_; }

    // True when the reading belongs to a Sync not offered before.
    bool isNewSync(const TimeStatus& time) const;

    // The reading as a sample when it is a new measurement against the
    // current grandmaster; pathDelayKnown matters only while
    // awaitingMeasurement().  tkNanos is the ingress time on the local
    // clock, trNanos ingress minus master offset.
    std::optional<OffsetSample> offer(const TimeStatus& time, bool pathDelayKnown);

private:
    // The grandmaster a reading names: its identity, or none.
    std::optional<ClockIdentity> grandmasterOf(const TimeStatus& time) const;

    bool started_ = false;
    std::optional<ClockIdentity> grandmaster_;
    int64_t offsetAtChange_ = 0;
    int64_t lastIngressNs_ = 0;
    bool measuring_ = false;
};

}  // namespace ptpd::linuxptp

#endif
