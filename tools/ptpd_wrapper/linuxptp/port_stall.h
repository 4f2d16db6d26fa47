// Why a port that should synchronize does not, where ptp4l itself says
// nothing at its usual logging level:
// - an 802.1AS port (peer delay, follow_up_info) stays not asCapable while
//   the measured peer delay is above neighborPropDelayThresh, and so never
//   leaves LISTENING;
// - no Announce from any master arrives: a port that may hear one stays
//   LISTENING past the longest announce time-out ptp4l may draw.
// Pure logic over the data sets of each poll, with the time passed in.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PORT_STALL_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PORT_STALL_H

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"

namespace ptpd::linuxptp {

// A peer delay above the threshold must last this long before it is named:
// two peer-delay measurements at ptp4l's default of one a second, so that
// one late software stamp does not make a stall.
constexpr std::chrono::milliseconds peerDelayStallConfirm{2000};

// How long a port may stay LISTENING before "no master heard" is said:
// ptp4l draws its announce time-out between announceReceiptTimeout and
// announceReceiptTimeout + 1 announce intervals, and a master it heard
// within that time is selected after its second Announce
// (FOREIGN_MASTER_THRESHOLD); so (announceReceiptTimeout + 3) announce
// intervals, the longest that a master heard in time can take.
std::chrono::milliseconds noMasterBound(uint8_t announceReceiptTimeout, int8_t logAnnounceInterval);

class PortStall {
public:
    using Clock = std::chrono::steady_clock;

    // needsAsCapable: the port is an 802.1AS one (ptp4l's follow_up_info),
    // which ignores Announces while PORT_DATA_SET_NP says it is not
    // asCapable; any other port's asCapable means nothing here.
    PortStall(std::string interface, bool needsAsCapable)
        : interface_(std::move(interface)), needsAsCapable_(needsAsCapable) {}

    // One poll: PORT_DATA_SET and, where it was read, PORT_DATA_SET_NP.
    // Returns the text when a stall is newly found, to be said once; it is
    // not returned again until the port has measured (UNCALIBRATED or
    // SLAVE) in between.
    std::optional<std::string> observe(const PortDataSet& port,
                                       const std::optional<PortDataSetNp>& portNp,
                                       Clock::time_point now);

    // The stall as it stands now, empty when there is none.
    const std::string& current() const { return current_; }

private:
    enum class Kind { none, peerDelay, noMaster, count };

    Kind kindOf(const PortDataSet& port, const std::optional<PortDataSetNp>& portNp,
                Clock::time_point now);
    std::string textOf(Kind kind, const PortDataSet& port,
                       const std::optional<PortDataSetNp>& portNp) const;

    std::string interface_;
    bool needsAsCapable_;
    std::optional<Clock::time_point> peerDelayAboveSince_;
    std::optional<Clock::time_point> listeningSince_;
    Kind kind_ = Kind::none;
    std::string current_;
    // Whether each kind was said since the port last measured.
    std::array<bool, static_cast<size_t>(Kind::count)> said_{};
};

}  // namespace ptpd::linuxptp

#endif
