// When the engine reads TIME_STATUS_NP.
#include "tools/ptpd_wrapper/linuxptp/sample_read_schedule.h"

#include <algorithm>

namespace ptpd::linuxptp {

SampleReadSchedule::SampleReadSchedule(bool woken, Clock::duration retry, Clock::duration chaseBound,
                                       Clock::duration pace, int burst)
    : woken_(woken), retry_(retry), chaseBound_(chaseBound), pacer_(pace, burst) {}

SampleReadSchedule SampleReadSchedule::everyInterval(Clock::duration interval) {
    return SampleReadSchedule(false, interval, interval, interval, 1);
}

SampleReadSchedule SampleReadSchedule::onMessages(Clock::duration retry, Clock::duration chaseBound,
                                                  Clock::duration pace, int burst) {
    return SampleReadSchedule(true, retry, chaseBound, pace, burst);
}

void SampleReadSchedule::messageArrived(Clock::time_point now) {
    if (!woken_) return;
    // A later message while one is awaited: ptp4l is behind, and the later
    // one's Sync gets its full bound.
    giveUpAt_ = now + chaseBound_;
    if (awaiting_) return;
    awaiting_ = true;
    nextTry_ = now;
    wait_ = retry_;
}

std::optional<SampleReadSchedule::Clock::time_point> SampleReadSchedule::nextRead() const {
    if (!woken_) return nextTry_;
    if (!awaiting_) return std::nullopt;
    return std::max(nextTry_, pacer_.earliest());
}

std::optional<SampleReadSchedule::Clock::time_point> SampleReadSchedule::listenFrom() const {
    if (!woken_ || awaiting_) return std::nullopt;
    return pacer_.earliest();
}

void SampleReadSchedule::readDone(Clock::time_point now, bool newSync) {
    if (!woken_) {
        nextTry_ = now + retry_;
        return;
    }
    pacer_.take(now);
    if (!awaiting_) return;  // a read of the engine's own, not for a message
    if (newSync || now >= giveUpAt_) {
        awaiting_ = false;
        return;
    }
    nextTry_ = std::min(now + wait_, giveUpAt_);
    // Messages that keep coming keep the chase going: the wait stops
    // growing at the bound.
    wait_ = std::min(wait_ * 2, chaseBound_);
}

}  // namespace ptpd::linuxptp
