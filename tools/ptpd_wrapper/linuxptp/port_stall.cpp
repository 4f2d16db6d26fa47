// Naming a port that stays away from SLAVE for a reason ptp4l keeps quiet.
#include "tools/ptpd_wrapper/linuxptp/port_stall.h"

#include <cmath>
#include <cstdio>

#include "tools/ptpd_wrapper/base/engine.h"

namespace ptpd::linuxptp {

namespace {

constexpr uint8_t peerToPeer = 2;  // PORT_DATA_SET's delayMechanism

bool measuring(uint8_t portState) {
    return portState == static_cast<uint8_t>(PortState::uncalibrated) ||
           portState == static_cast<uint8_t>(PortState::slave);
}

std::string secondsText(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

}  // namespace

std::chrono::milliseconds noMasterBound(uint8_t announceReceiptTimeout,
                                        int8_t logAnnounceInterval) {
    // ptp4l's random part of the time-out, then the two Announces that
    // qualify a master.
    constexpr int randomPart = 1, qualifyingAnnounces = 2;
    double seconds = (announceReceiptTimeout + randomPart + qualifyingAnnounces) *
                     std::ldexp(1.0, logAnnounceInterval);
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000.0)));
}

std::optional<std::string> PortStall::observe(const PortDataSet& port,
                                              const std::optional<PortDataSetNp>& portNp,
                                              Clock::time_point now) {
    if (measuring(port.portState)) said_.fill(false);
    Kind kind = kindOf(port, portNp, now);
    if (kind == kind_) return std::nullopt;
    kind_ = kind;
    // The text keeps the values it was found with, so that the reason does
    // not change with every poll while the stall lasts.
    current_ = textOf(kind, port, portNp);
    bool& said = said_[static_cast<size_t>(kind)];
    if (kind == Kind::none || said) return std::nullopt;
    said = true;
    return current_;
}

namespace {

// Keeps since at the first of a run of polls for which holds is true;
// whether it has held for at least bound.
bool heldFor(std::optional<PortStall::Clock::time_point>& since, bool holds,
             PortStall::Clock::time_point now, std::chrono::milliseconds bound) {
    if (!holds) {
        since.reset();
        return false;
    }
    if (!since) since = now;
    return now - *since >= bound;
}

}  // namespace

PortStall::Kind PortStall::kindOf(const PortDataSet& port,
                                  const std::optional<PortDataSetNp>& portNp,
                                  Clock::time_point now) {
    const bool notCapable =
        needsAsCapable_ && port.delayMechanism == peerToPeer && portNp && !portNp->asCapable;
    const bool peerDelayAbove =
        notCapable && port.peerMeanPathDelayNs > portNp->neighborPropDelayThreshNs;
    const bool listening = port.portState == static_cast<uint8_t>(PortState::listening);
    const std::chrono::milliseconds announceBound =
        noMasterBound(port.announceReceiptTimeout, port.logAnnounceInterval);
    // A port that is not capable ignores Announces: the wait for a master
    // starts once it is capable.  Until then a peer delay above the
    // threshold is what may be named (a port whose peer does not answer
    // peer delay requests at all is not told apart from one still
    // measuring its first, since ptp4l's first peer delay takes seconds).
    const bool peerDelayStall =
        heldFor(peerDelayAboveSince_, peerDelayAbove, now, peerDelayStallConfirm);
    const bool noMasterStall =
        heldFor(listeningSince_, listening && !notCapable, now, announceBound);
    if (peerDelayStall) return Kind::peerDelay;
    if (noMasterStall) return Kind::noMaster;
    return Kind::none;
}

std::string PortStall::textOf(Kind kind, const PortDataSet& port,
                              const std::optional<PortDataSetNp>& portNp) const {
    const std::string announceBound =
        secondsText(noMasterBound(port.announceReceiptTimeout, port.logAnnounceInterval));
    switch (kind) {
    case Kind::none:
    case Kind::count:
        return "";
    case Kind::peerDelay:
        return "peer delay " + std::to_string(std::llround(port.peerMeanPathDelayNs)) +
               " ns is above neighborPropDelayThresh " +
               std::to_string(portNp->neighborPropDelayThreshNs) +
               " ns: the port will not synchronize; raise the threshold for this link";
    case Kind::noMaster:
        return "no master heard on " + interface_ + " in " + announceBound + " s";
    }
    return "";
}

}  // namespace ptpd::linuxptp
