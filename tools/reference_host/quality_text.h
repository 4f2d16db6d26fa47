// How the reference host prints a TRQuality: seconds with their unit,
// "not given" for -2.0 (the plug-in had no value: not SLAVE, or a failure
// report), "unknown" for -1.0 and for an accuracy of 0.0 (the daemon's code
// carries no value: 0xFFFF variance, an accuracy outside the standard's
// table such as 0xFE), and the deviation with the variance it stands for
// (it is 1e6 * 2^((v - 0x8000) / 512) for the grandmaster's
// offsetScaledLogVariance v, so 1e6 means 0x8000).
#ifndef MARLET_TOOLS_REFERENCE_HOST_QUALITY_TEXT_H
#define MARLET_TOOLS_REFERENCE_HOST_QUALITY_TEXT_H

#include <string>

#include "marlet/host_api.h"

namespace refhost {

// "instanceAccuracy=1e-05 s  slaveClockAccuracy=not given
//  deviation=2.56e+08 (offsetScaledLogVariance 0x9000)"
std::string qualityText(const TRQuality& quality);

}  // namespace refhost

#endif
