// Offsets from ptp4l's monitor records.
#include "tools/ptpd_wrapper/linuxptp/monitor_measurement.h"

namespace ptpd::linuxptp {

// Turns a monitor record into an offset and a sample, using the path delay last stored by
// pathDelay(). With local 1000, remote 600, correction 50, delay 100 and no UTC correction, the
// offset is 250.
int64_t masterOffsetNs(const MonitorRecord& sync, int64_t pathDelayNs, int64_t utcCorrectionNs) {
    return sync.localNs - sync.remoteNs - sync.correctionNs - pathDelayNs + utcCorrectionNs;
}

void MonitorMeasurement::pathDelay(const PortIdentity& source, std::optional<int64_t> delayNs) {
    source_ = source;
    delayNs_ = delayNs;
}

std::optional<OffsetSample> MonitorMeasurement::sync(const MonitorRecord& record,
                                                     int64_t utcCorrectionNs) const {
    // The stored delay belongs to one master port, so a Sync from another yields no sample.
    const bool sameMaster =
        record.source.clock == source_.clock && record.source.port == source_.port;
    if (record.kind != MonitorRecord::Kind::sync || !delayNs_ || !sameMaster) return std::nullopt;
    OffsetSample sample;
    sample.tkNanos = record.localNs;
    // Continuing the numbers above, 1000 - 250 gives 750.
    sample.trNanos = record.localNs - masterOffsetNs(record, *delayNs_, utcCorrectionNs);
    return sample;
}

}  // namespace ptpd::linuxptp
