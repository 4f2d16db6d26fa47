// Other processes that steer the system clock: ntpd, systemd-timesyncd,
// phc2sys, timemaster, and a ptp4l that is not free running.  chronyd is
// the one the host feeds, so it is expected, not reported.  The system
// clock is one for every network namespace, so every process counts.
#ifndef MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_CLOCK_STEERING_CHECK_H
#define MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_CLOCK_STEERING_CHECK_H

#include <string>
#include <vector>

#include "tools/reference_host/preflight/preflight_finding.h"

namespace refhost::preflight {

// Whether a ptp4l with these arguments (argv[0] first) runs free: by
// --free_running 1 on its command line, or "free_running 1" in the
// [global] section of its -f file, read through readFile (which returns
// false when it cannot).  False when neither says so.
bool ptp4lRunsFree(const std::vector<std::string>& arguments,
                   bool (*readFile)(const std::string& path, std::string* text));

// The finding for the processes under procRoot ("/proc" but for tests).
Finding checkClockSteering(const std::string& procRoot = "/proc");

}  // namespace refhost::preflight

#endif
