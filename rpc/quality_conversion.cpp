// The accuracy table and the variance conversion used for quality reports.
#include "rpc/quality_conversion.h"

#include <array>
#include <cmath>

namespace rpc {
namespace {

constexpr std::array<double, 256> buildAccuracyTable() {
    std::array<double, 256> table{};
    table[0x00] = -1.0;
    table[0x20] = 2.5e-8;
    table[0x21] = 1e-7;
    table[0x22] = 2.5e-7;
    table[0x23] = 1e-6;
    table[0x24] = 2.5e-6;
    table[0x25] = 1e-5;
    table[0x26] = 2.5e-5;
    table[0x27] = 1e-4;
    table[0x28] = 2.5e-4;
    table[0x29] = 0.001;
    table[0x2A] = 0.0025;
    table[0x2B] = 0.01;
    table[0x2C] = 0.025;
    table[0x2D] = 0.1;
    table[0x2E] = 0.25;
    table[0x2F] = 1.0;
    table[0x30] = 10.0;
    // The standard's code for "worse than 10 s".
    table[0x31] = 100.0;
    return table;
}

constexpr uint16_t varianceNotAvailable = 0xFFFF;
constexpr int varianceOffset = 32768;

}  // namespace

const std::array<double, 256> clockAccuracySeconds = buildAccuracyTable();

double clockAccuracyToSeconds(uint8_t code) { return clockAccuracySeconds[code]; }

double varianceToDeviation(uint16_t offsetScaledLogVariance) {
    if (offsetScaledLogVariance == varianceNotAvailable) return -1.0;
    const int d = static_cast<int>(offsetScaledLogVariance) - varianceOffset;
    return std::sqrt(std::pow(2.0, d * 0.00390625)) * 1000000.0;
}

}  // namespace rpc
