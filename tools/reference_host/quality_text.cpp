// Printing a quality's fields with units and their no-value codes as words.
#include "tools/reference_host/quality_text.h"

#include <cmath>
#include <cstdio>

namespace refhost {
namespace {

constexpr double notGiven = -2.0;
constexpr double noValueInCode = -1.0;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string accuracyText(double seconds) {
    if (seconds == notGiven) return "not given";
    if (seconds == noValueInCode || seconds == 0.0) return "unknown";
    return number(seconds) + " s";
}

std::string deviationText(double deviation) {
    if (deviation == notGiven) return "not given";
    if (deviation <= 0.0) return "unknown";
    const double variance = 0x8000 + 512.0 * std::log2(deviation / 1e6);
    char text[64];
    std::snprintf(text, sizeof text, " (offsetScaledLogVariance 0x%04lX)", std::lround(variance));
    return number(deviation) + text;
}

}  // namespace

std::string qualityText(const TRQuality& quality) {
    return "instanceAccuracy=" + accuracyText(quality.instanceAccuracy) +
           "  slaveClockAccuracy=" + accuracyText(quality.slaveClockAccuracy) +
           "  deviation=" + deviationText(quality.deviation);
}

}  // namespace refhost
