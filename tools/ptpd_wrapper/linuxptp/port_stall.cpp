// Naming a port that stays away from SLAVE for a reason ptp4l keeps quiet.
#include "tools/ptpd_wrapper/linuxptp/port_stall.h"

#include <cmath>
#include <cstdio>

#include "tools/ptpd_wrapper/engine.h"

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

std::chrono::milliseconds noMasterBound(uint8_t announceReceiptTimeout, int8_t logAnnounceInterval) {
    // ptp4l's random part of the time-out, then the two Announces that
    // qualify a master.
    constexpr int randomPart = 1, qualifyingAnnounces = 2;
    double seconds =
        (announceReceiptTimeout + randomPart + qualifyingAnnounces) * std::ldexp(1.0, logAnnounceInterval);
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000.0)));
}

std::optional<std::string> PortStall::observe(const PortDataSet& port,
                                              const std::optional<PortDataSetNp>& portNp,
                                              Clock::time_point now) {
    if (measuring(port.portState)) {
        saidPeerDelay_ = saidNoMaster_ = false;
    }
    Kind kind = kindOf(port, portNp, now);
    if (kind == kind_) return std::nullopt;
    kind_ = kind;
    // The text keeps the values it was found with, so that the reason does
    // not change with every poll while the stall lasts.
    current_ = textOf(kind, port, portNp);
    bool& said = kind == Kind::peerDelay ? saidPeerDelay_ : saidNoMaster_;
    if (kind == Kind::none || said) return std::nullopt;
    said = true;
    return current_;
}

PortStall::Kind PortStall::kindOf(const PortDataSet& port, const std::optional<PortDataSetNp>& portNp,
                                  Clock::time_point now) {
    bool peerDelayAbove = port.delayMechanism == peerToPeer && portNp && !portNp->asCapable &&
                          port.peerMeanPathDelayNs > portNp->neighborPropDelayThreshNs;
    if (!peerDelayAbove) {
        peerDelayAboveSince_.reset();
    } else if (!peerDelayAboveSince_) {
        peerDelayAboveSince_ = now;
    }
    // A port that is not capable ignores Announces: the wait for a master
    // starts once it is capable.
    if (port.portState != static_cast<uint8_t>(PortState::listening)) {
        listeningSince_.reset();
    } else if (!listeningSince_ || peerDelayAbove) {
        listeningSince_ = now;
    }
    // A port that is not capable hears no master either: the peer delay is
    // the cause, so it is what is named.
    if (peerDelayAboveSince_ && now - *peerDelayAboveSince_ >= peerDelayStallConfirm) return Kind::peerDelay;
    if (listeningSince_ &&
        now - *listeningSince_ >= noMasterBound(port.announceReceiptTimeout, port.logAnnounceInterval)) {
        return Kind::noMaster;
    }
    return Kind::none;
}

std::string PortStall::textOf(Kind kind, const PortDataSet& port, const std::optional<PortDataSetNp>& portNp) const {
    switch (kind) {
        case Kind::none:
            return "";
        case Kind::peerDelay:
            return "peer delay " + std::to_string(std::llround(port.peerMeanPathDelayNs)) +
                   " ns is above neighborPropDelayThresh " + std::to_string(portNp->neighborPropDelayThreshNs) +
                   " ns: the port will not synchronize; raise the threshold for this link";
        case Kind::noMaster:
            return "no master heard on " + interface_ + " in " +
                   secondsText(noMasterBound(port.announceReceiptTimeout, port.logAnnounceInterval)) + " s";
    }
    return "";
}

}  // namespace ptpd::linuxptp
