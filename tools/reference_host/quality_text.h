// How the reference host prints a TRQuality (its "no value" encodings are
// defined in include/marlet/host_api.h): seconds with their unit, "not given" for
// -2.0, "unknown" for -1.0 and for an accuracy of 0.0, and the deviation
// with the offsetScaledLogVariance it stands for.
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
