// Telling ptp4l's measurements from its placeholders.
#include "tools/ptpd_wrapper/linuxptp/sample_tracker.h"

namespace ptpd::linuxptp {

std::optional<ClockIdentity> SampleTracker::grandmasterOf(const TimeStatus& time) const {
    if (time.gmPresent == 0) return std::nullopt;
    return time.grandmasterIdentity;
}

bool SampleTracker::isNewSync(const TimeStatus& time) const {
    return time.ingressTimeNs != 0 && time.ingressTimeNs != lastIngressNs_;
}

std::optional<OffsetSample> SampleTracker::offer(const TimeStatus& time, bool pathDelayKnown) {
    std::optional<ClockIdentity> grandmaster = grandmasterOf(time);
    if (!started_ || grandmaster != grandmaster_) {
        // What ptp4l holds now was computed before this grandmaster (or
        // before any): neither this Sync nor this offset is a measurement.
        started_ = true;
        grandmaster_ = grandmaster;
        offsetAtChange_ = time.masterOffsetNs;
        lastIngressNs_ = time.ingressTimeNs;
        measuring_ = false;
        return std::nullopt;
    }
    if (!grandmaster || !isNewSync(time)) return std::nullopt;
    lastIngressNs_ = time.ingressTimeNs;
    if (!measuring_) {
        if (!pathDelayKnown || time.masterOffsetNs == offsetAtChange_) return std::nullopt;
        measuring_ = true;
    }
    OffsetSample sample;
    sample.tkNanos = time.ingressTimeNs;
    sample.trNanos = time.ingressTimeNs - time.masterOffsetNs;
    return sample;
}

}  // namespace ptpd::linuxptp
