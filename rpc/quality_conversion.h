// Conversion of the PTP daemon's IEEE 1588-2008 quality codes into the
// seconds and deviation the host rates time references by.
#ifndef MARLET_RPC_QUALITY_CONVERSION_H
#define MARLET_RPC_QUALITY_CONVERSION_H

#include <array>
#include <cstdint>

namespace rpc {

// Seconds for each clockAccuracy code; -1.0 for 0x00, 0.0 for codes outside
// the standard's table of accuracies.
extern const std::array<double, 256> clockAccuracySeconds;

double clockAccuracyToSeconds(uint8_t code);

// -1.0 for 0xFFFF (no value), else 1e6 * sqrt(2^((v - 32768) / 256)).
double varianceToDeviation(uint16_t offsetScaledLogVariance);

}  // namespace rpc

#endif
