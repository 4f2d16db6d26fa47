// The grandmaster the engine measures against, and its loss: when the port
// leaves SLAVE and UNCALIBRATED (an announce time-out, above all) or ptp4l
// names no foreign grandmaster any more, the grandmaster it had is lost.
// The watch keeps it as the last grandmaster, with the time of the loss and
// of the last sample relayed against it, until a grandmaster is followed
// again.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_GRANDMASTER_WATCH_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_GRANDMASTER_WATCH_H

#include <cstdint>
#include <optional>
#include <string>

#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"

namespace ptpd::linuxptp {

struct FollowedGrandmaster {
    ClockIdentity identity{};
    uint8_t clockClass = 0;
    // The last sample relayed against it: its ingress on the local clock
    // (nanoseconds since the epoch) and its offset, local minus master.
    std::optional<int64_t> lastSampleNs;
    int64_t lastOffsetNs = 0;
};

struct LostGrandmaster {
    FollowedGrandmaster last;
    int64_t lostAtNs = 0;  // system clock, nanoseconds since the epoch
};

class GrandmasterWatch {
public:
    // One round of ptp4l's data sets; nowNs is the system clock's time.
    void observe(uint8_t portState, const ParentDataSet& parent, const DefaultDataSet& own,
                 int64_t nowNs);
    // A sample relayed against the grandmaster followed now.
    void sampleRelayed(const OffsetSample& sample);

    const std::optional<FollowedGrandmaster>& followed() const { return followed_; }
    const std::optional<LostGrandmaster>& lost() const { return lost_; }

private:
    std::optional<FollowedGrandmaster> followed_;
    std::optional<LostGrandmaster> lost_;
};

}  // namespace ptpd::linuxptp

#endif
