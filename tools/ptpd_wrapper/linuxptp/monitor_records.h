// The records ptp4l's slave event monitor (its slave_event_monitor option,
// linuxptp 3.0 and later) sends over a Unix datagram socket: a signaling
// message per event, whose TLV carries SLAVE_RX_SYNC_TIMING_DATA for each
// Sync the port receives in UNCALIBRATED or SLAVE, or
// SLAVE_DELAY_TIMING_DATA_NP for each Delay_Resp.  Times are on ptp4l's
// clock (the ingress and the Delay_Req's egress) and on the master's (its
// origin and receive times); corrections are whole nanoseconds, as ptp4l
// computes with them.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MONITOR_RECORDS_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MONITOR_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/ptpd_wrapper/linuxptp/management_message.h"

namespace ptpd::linuxptp {

// TLV types of the two records.
namespace monitorTlv {
constexpr uint16_t slaveRxSyncTimingData = 0x8004;
constexpr uint16_t slaveDelayTimingDataNp = 0x7F00;
}  // namespace monitorTlv

struct MonitorRecord {
    enum class Kind { sync, delay };
    Kind kind = Kind::sync;
    PortIdentity source;  // the master the event came from
    uint16_t sequenceId = 0;
    // Sync: t1 (the master's origin) and t2 (ptp4l's ingress).
    // Delay: t3 (ptp4l's Delay_Req egress) in localNs, t4 (the master's
    // receipt) in remoteNs.
    int64_t remoteNs = 0;
    int64_t localNs = 0;
    int64_t correctionNs = 0;  // the whole correction ptp4l applied
};

// The records of one datagram, in their order (ptp4l 3.1.1 sends one a
// message); other signaling TLVs are skipped.  Throws MessageFormatError
// for anything but a well-formed signaling message.
std::vector<MonitorRecord> decodeMonitorMessage(const uint8_t* bytes, size_t size);

}  // namespace ptpd::linuxptp

#endif
