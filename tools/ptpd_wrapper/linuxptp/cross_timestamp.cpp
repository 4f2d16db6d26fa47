// Choosing a PHC/system comparison and mapping PHC times through it.
#include "tools/ptpd_wrapper/linuxptp/cross_timestamp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ptpd::linuxptp {

namespace {

// The rate is measured over at least this much PHC time, so that the
// comparisons' own uncertainty (their windows) hardly shows in it...
constexpr int64_t shortestRateSpanNs = 500'000'000;
// ...and over at most about this much, so that it follows the oscillators'
// drift with temperature.
constexpr int64_t longestRateSpanNs = 16'000'000'000;
// A comparison that differs from the prediction of the last one by more
// than this, plus what the rate may have changed since (an oscillator
// drifts by a few ppm; before the rate is measured, it may be anything up
// to largestRateDifference), shows a step.
constexpr int64_t stepToleranceNs = 20'000;
constexpr double rateDrift = 1e-5;

}  // namespace

CrossReading narrowestReading(const std::vector<CrossReading>& readings) {
    if (readings.empty())
        throw CrossTimestampError("the PHC gave no comparison with the system clock");
    auto best = std::min_element(
        readings.begin(), readings.end(),
        [](const CrossReading& a, const CrossReading& b) { return a.windowNs() < b.windowNs(); });
    if (best->windowNs() < 0) {
        throw CrossTimestampError("the system clock went back during a PHC comparison");
    }
    return *best;
}

int64_t PhcToSystemClock::toSystem(int64_t phcNs) {
    CrossReading reading = narrowestReading(source_.readings());
    if (reading.windowNs() > widestUsableWindowNs) {
        throw CrossTimestampError("PHC comparison too slow: its narrowest window is " +
                                  std::to_string(reading.windowNs()) + " ns");
    }
    learn(reading);
    int64_t sinceLatest = phcNs - latest_.phcNs;
    return latest_.systemNs() + sinceLatest +
           std::llround(static_cast<double>(sinceLatest) * rate_);
}

void PhcToSystemClock::learn(const CrossReading& reading) {
    bool stepped = false;
    if (anchor_) {
        int64_t sinceLatest = reading.phcNs - latest_.phcNs;
        int64_t predicted = latest_.systemNs() + sinceLatest +
                            std::llround(static_cast<double>(sinceLatest) * rate_);
        double rateUncertainty = rateKnown_ ? rateDrift : largestRateDifference;
        double tolerance = stepToleranceNs + rateUncertainty * std::abs(sinceLatest);
        stepped = sinceLatest < 0 || std::abs(reading.systemNs() - predicted) > tolerance;
    }
    if (!anchor_ || stepped) {
        restartAt(reading);
        return;
    }
    int64_t phcSpan = reading.phcNs - anchor_->phcNs;
    if (phcSpan >= shortestRateSpanNs) {
        int64_t systemSpan = reading.systemNs() - anchor_->systemNs();
        double rate = static_cast<double>(systemSpan - phcSpan) / static_cast<double>(phcSpan);
        if (std::abs(rate) > largestRateDifference) {
            // A step small enough to pass for rate at first.
            restartAt(reading);
            return;
        }
        rate_ = rate;
        rateKnown_ = true;
    }
    latest_ = reading;
    if (phcSpan >= longestRateSpanNs) anchor_ = reading;
}

// Nothing before a step says anything about the clocks after it.
void PhcToSystemClock::restartAt(const CrossReading& reading) {
    anchor_ = reading;
    latest_ = reading;
    rate_ = 0;
    rateKnown_ = false;
}

}  // namespace ptpd::linuxptp
