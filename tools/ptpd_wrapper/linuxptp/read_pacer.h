// A bound on how often the engine reads ptp4l's TIME_STATUS_NP when woken
// by the packet tap: anyone on the wire can send PTP messages, and a flood
// of them must cost no more reads than a fixed poll at the same rate.
// Reads come in short bursts (a retry when ptp4l has not yet processed the
// message) and at one interval a read on average (a generic cell rate
// algorithm: each read moves the earliest next one by one interval, up to
// burst reads ahead of time).
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_READ_PACER_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_READ_PACER_H

#include <algorithm>
#include <chrono>

namespace ptpd::linuxptp {

class ReadPacer {
public:
    using Clock = std::chrono::steady_clock;

    ReadPacer(Clock::duration interval, int burst) : interval_(interval), burst_(burst) {}

    // The earliest time the next read may be made.
    Clock::time_point earliest() const { return due_ - burst_ * interval_; }

    // Accounts for a read made at now (not before earliest()).
    void take(Clock::time_point now) { due_ = std::max(due_, now) + interval_; }

private:
    Clock::duration interval_;
    int burst_;
    Clock::time_point due_{};
};

}  // namespace ptpd::linuxptp

#endif
