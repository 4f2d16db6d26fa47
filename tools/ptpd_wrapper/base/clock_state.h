// The clock state of one instance, what the host is told about how far the
// time it relays can be trusted:
//   LOCKED    the port is SLAVE, a grandmaster is present and the last
//             measurement is no older than the age bound,
//             max(4 sync intervals, 1 s) + 0.5 s;
//   HOLDOVER  it was LOCKED and now the measurement is older than that, the
//             grandmaster was lost (the port left SLAVE for LISTENING or
//             MASTER) or the engine does not answer; for holdoverSeconds at
//             most;
//   FREERUN   anything else: never locked, holdover over, or a port that
//             does not run (FAULTY, DISABLED, INITIALIZING).
// The machine is pure: the engines feed it observations and the time, and
// ask it for the state, the age of the last measurement and why.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_CLOCK_STATE_H
#define MARLET_TOOLS_PTPD_WRAPPER_CLOCK_STATE_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ptpd {

// The numbers are those of the marlet_clock_state metric.
enum class ClockState : uint8_t { freerun = 0, locked = 1, holdover = 2 };

// "LOCKED", "HOLDOVER", "FREERUN".
const char* clockStateName(ClockState state);

// The longest a measurement may be old for the clock to stay LOCKED.
std::chrono::nanoseconds lockedAgeBound(std::chrono::nanoseconds syncInterval);

// How fast an unsteered clock may drift away from the time it last
// measured: 1 us per second (1 ppm), the stability over seconds to minutes
// of a plain (not temperature-compensated) quartz at a steady temperature.
// Its frequency offset itself is measured against the grandmaster, so what
// holdover loses is the drift of that offset, well under this bound.
constexpr double holdoverDriftPerSecond = 1e-6;

// The smallest clockAccuracy code from 0x20 (25 ns) to 0x31 (worse than
// 10 s) whose bound covers the given seconds.
uint8_t clockAccuracyCovering(double seconds);

// The bound a clockAccuracy code stands for in seconds; none for a code
// outside 0x20..0x31 (0xFE "unknown", reserved codes).
std::optional<double> clockAccuracySecondsOf(uint8_t code);

// HOLDOVER's accuracy: the code covering LOCKED's accuracy plus the drift
// bound times the age of the last measurement, and always at least one
// code worse than LOCKED's, so the host sees the change.
uint8_t holdoverAccuracy(uint8_t lockedCode, std::chrono::nanoseconds age);

// The instance's accuracy code when it knows none: the host reads it as
// "no accuracy" (-1), where 0xFE would be read as 0 s.
constexpr uint8_t noAccuracy = 0x00;

// What an engine sees of its port.
struct PortView {
    bool synchronized = false;  // SLAVE, or the simulation's equivalent
    bool grandmasterPresent = false;
    bool running = true;  // false for FAULTY, DISABLED, INITIALIZING
};

class ClockStateMachine {
public:
    using Clock = std::chrono::steady_clock;

    // engineName names what may stop answering ("ptp4l").
    ClockStateMachine(std::chrono::seconds holdoverLimit, std::chrono::nanoseconds syncInterval,
                      std::string engineName);

    void observePort(const PortView& port) { port_ = port; }
    // A measurement taken (not relayed) at that time.
    void measured(Clock::time_point at);
    void engineAnswers(bool answers) { answers_ = answers; }

    // Re-evaluates the state at now; true when it changed.
    bool update(Clock::time_point now);

    ClockState state() const { return state_; }
    // The age of the last measurement at now; none before the first.
    std::optional<Clock::duration> age(Clock::time_point now) const;
    Clock::duration ageBound() const { return ageBound_; }
    // Whether a measurement taken at that time may still be relayed at now.
    bool fresh(Clock::time_point takenAt, Clock::time_point now) const {
        return now - takenAt <= ageBound_;
    }
    // Why the state is what it is, to follow "STATE: "; empty while LOCKED.
    // "no measurement for 2.3 s (ptp4l does not answer)".
    std::string cause(Clock::time_point now) const;
    // "STATE: cause, engineReason", or "STATE: engineReason" without cause.
    std::string reason(Clock::time_point now, const std::string& engineReason) const;

private:
    bool lockedAt(Clock::time_point now) const;
    std::string ageText(Clock::time_point now) const;

    Clock::duration holdoverLimit_;
    Clock::duration ageBound_;
    std::string engineName_;
    PortView port_;
    bool answers_ = true;
    std::optional<Clock::time_point> lastMeasurement_;
    ClockState state_ = ClockState::freerun;
    Clock::time_point holdoverSince_{};
    bool holdoverOver_ = false;
};

}  // namespace ptpd

#endif
