// The clock state machine and the accuracy it gives each state.
#include "tools/ptpd_wrapper/base/clock_state.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace ptpd {

namespace {

using std::chrono::duration;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr uint8_t firstAccuracyCode = 0x20;
constexpr uint8_t lastAccuracyCode = 0x31;
// The bounds of 0x20..0x30; 0x31 is "worse than 10 s".
constexpr std::array<double, 17> accuracyBounds = {25e-9, 100e-9, 250e-9, 1e-6, 2.5e-6, 10e-6,
                                                   25e-6, 100e-6, 250e-6, 1e-3, 2.5e-3, 10e-3,
                                                   25e-3, 100e-3, 250e-3, 1.0,  10.0};
// What 0x31 stands for when a bound is needed (as the host converts it).
constexpr double worstAccuracySeconds = 100.0;

}  // namespace

const char* clockStateName(ClockState state) {
    switch (state) {
    case ClockState::locked:
        return "LOCKED";
    case ClockState::holdover:
        return "HOLDOVER";
    case ClockState::freerun:
        return "FREERUN";
    }
    return "FREERUN";
}

nanoseconds lockedAgeBound(nanoseconds syncInterval) {
    return std::max<nanoseconds>(4 * syncInterval, seconds(1)) + std::chrono::milliseconds(500);
}

uint8_t clockAccuracyCovering(double seconds) {
    for (size_t i = 0; i < accuracyBounds.size(); ++i) {
        if (seconds <= accuracyBounds[i]) return static_cast<uint8_t>(firstAccuracyCode + i);
    }
    return lastAccuracyCode;
}

std::optional<double> clockAccuracySecondsOf(uint8_t code) {
    if (code < firstAccuracyCode || code > lastAccuracyCode) return std::nullopt;
    if (code == lastAccuracyCode) return worstAccuracySeconds;
    return accuracyBounds[code - firstAccuracyCode];
}

uint8_t holdoverAccuracy(uint8_t lockedCode, nanoseconds age) {
    const double locked = clockAccuracySecondsOf(lockedCode).value_or(0.0);
    const double drift = holdoverDriftPerSecond * duration<double>(age).count();
    const uint8_t covering = clockAccuracyCovering(locked + drift);
    const uint8_t worse =
        clockAccuracySecondsOf(lockedCode)
            ? static_cast<uint8_t>(std::min<int>(lockedCode + 1, lastAccuracyCode))
            : firstAccuracyCode;
    return std::max(covering, worse);
}

ClockStateMachine::ClockStateMachine(seconds holdoverLimit, nanoseconds syncInterval,
                                     std::string engineName)
    : holdoverLimit_(holdoverLimit),
      ageBound_(lockedAgeBound(syncInterval)),
      engineName_(std::move(engineName)) {}

void ClockStateMachine::measured(Clock::time_point at) {
    if (!lastMeasurement_ || at > *lastMeasurement_) lastMeasurement_ = at;
}

bool ClockStateMachine::lockedAt(Clock::time_point now) const {
    return port_.synchronized && port_.grandmasterPresent && answers_ && lastMeasurement_ &&
           fresh(*lastMeasurement_, now);
}

bool ClockStateMachine::update(Clock::time_point now) {
    const ClockState before = state_;
    if (lockedAt(now)) {
        state_ = ClockState::locked;
        holdoverOver_ = false;
    } else if (state_ == ClockState::locked) {
        // A port that does not run has no holdover to offer: it is a fault.
        if (!port_.running || holdoverLimit_ == Clock::duration::zero()) {
            state_ = ClockState::freerun;
            holdoverOver_ = port_.running;
        } else {
            state_ = ClockState::holdover;
            holdoverSince_ = now;
        }
    } else if (state_ == ClockState::holdover) {
        if (!port_.running) {
            state_ = ClockState::freerun;
        } else if (now - holdoverSince_ >= holdoverLimit_) {
            state_ = ClockState::freerun;
            holdoverOver_ = true;
        }
    }
    return state_ != before;
}

std::optional<ClockStateMachine::Clock::duration> ClockStateMachine::age(
    Clock::time_point now) const {
    if (!lastMeasurement_) return std::nullopt;
    return now - *lastMeasurement_;
}

std::string ClockStateMachine::ageText(Clock::time_point now) const {
    std::optional<Clock::duration> measurementAge = age(now);
    if (!measurementAge) return "no measurement yet";
    char text[64];
    std::snprintf(text, sizeof text, "no measurement for %.1f s",
                  duration<double>(*measurementAge).count());
    return text;
}

// HOLDOVER names the age and why; FREERUN an ended holdover, and the age
// only when the measurement is missing or too old (a fresh one on a port
// not yet SLAVE needs none: the engine's own words name the port).
std::string ClockStateMachine::cause(Clock::time_point now) const {
    if (state_ == ClockState::locked) return "";
    std::string why;
    if (!answers_) {
        why = engineName_ + " does not answer";
    } else if (port_.synchronized && !port_.grandmasterPresent) {
        why = "no grandmaster";
    } else if (!port_.synchronized && state_ == ClockState::holdover) {
        why = "grandmaster lost";
    }
    std::string text;
    if (state_ == ClockState::holdover || !lastMeasurement_ || !fresh(*lastMeasurement_, now)) {
        text = ageText(now);
        if (!why.empty()) text += " (" + why + ")";
    } else {
        text = why;
    }
    if (state_ == ClockState::freerun && holdoverOver_) {
        char over[64];
        std::snprintf(over, sizeof over, "holdover of %.0f s over",
                      duration<double>(holdoverLimit_).count());
        text = text.empty() ? over : over + (", " + text);
    }
    return text;
}

std::string ClockStateMachine::reason(Clock::time_point now,
                                      const std::string& engineReason) const {
    std::string text = std::string(clockStateName(state_)) + ": ";
    std::string why = cause(now);
    if (!why.empty()) text += why + (engineReason.empty() ? "" : ", ");
    return text + engineReason;
}

}  // namespace ptpd
