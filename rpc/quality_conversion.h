// Conversion of the PTP daemon's IEEE 1588-2008 quality codes into the
// seconds and deviation the host rates time references by.
#ifndef MARLET_RPC_QUALITY_CONVERSION_H
#define MARLET_RPC_QUALITY_CONVERSION_H

#include <array>
#include <cstdint>

namespace rpc {

// Seconds for each clockAccuracy code, with the "no value" encodings of
// include/marlet/host_api.h for codes that carry none.
extern const std::array<double, 256> clockAccuracySeconds;

double clockAccuracyToSeconds(uint8_t code);

// 1e6 * sqrt(2^((v - 32768) / 256)), or include/marlet/host_api.h's -1.0 for 0xFFFF.
double varianceToDeviation(uint16_t offsetScaledLogVariance);

}  // namespace rpc

#endif
