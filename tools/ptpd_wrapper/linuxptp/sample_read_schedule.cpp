// When the engine reads TIME_STATUS_NP.
#include "tools/ptpd_wrapper/linuxptp/sample_read_schedule.h"

#include <algorithm>

namespace ptpd::linuxptp {

namespace {

constexpr int maxPending = 2;

}  // namespace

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
    if (pending_ == 0) {
        nextTry_ = now;
        wait_ = retry_;
        giveUpAt_ = now + chaseBound_;
    }
    pending_ = std::min(pending_ + 1, maxPending);
}

std::optional<SampleReadSchedule::Clock::time_point> SampleReadSchedule::nextRead() const {
    if (!woken_) return nextTry_;
    if (pending_ == 0) return std::nullopt;
    return std::max(nextTry_, pacer_.earliest());
}

std::optional<SampleReadSchedule::Clock::time_point> SampleReadSchedule::listenFrom() const {
    if (!woken_ || pending_ >= maxPending) return std::nullopt;
    return pacer_.earliest();
}

void SampleReadSchedule::readDone(Clock::time_point now, bool newSync) {
    if (!woken_) {
        nextTry_ = now + retry_;
        return;
    }
    pacer_.take(now);
    if (pending_ == 0) return;  // a read of the engine's own, not for a message
    if (newSync) {
        // Still pending, a message that came meanwhile: its Sync may show soon.
        --pending_;
        wait_ = retry_;
        giveUpAt_ = now + chaseBound_;
    } else if (now >= giveUpAt_) {
        pending_ = 0;
        return;
    }
    nextTry_ = std::min(now + wait_, std::max(now, giveUpAt_));
    wait_ *= 2;
}

}  // namespace ptpd::linuxptp
