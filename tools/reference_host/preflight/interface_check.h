// An instance's interface before ptp4l gets it: it exists in this network
// namespace and is up, and, with hwTimestamping 1, has a PTP hardware
// clock and hardware time stamps (what the daemon itself will demand).
#ifndef MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_INTERFACE_CHECK_H
#define MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_INTERFACE_CHECK_H

#include <string>

#include "tools/reference_host/preflight/preflight_finding.h"

namespace refhost::preflight {

Finding checkInterfaceUp(const std::string& scope, const std::string& interface);

// hardware: the instance asks for hwTimestamping 1.
Finding checkTimeStamping(const std::string& scope, const std::string& interface, bool hardware);

}  // namespace refhost::preflight

#endif
