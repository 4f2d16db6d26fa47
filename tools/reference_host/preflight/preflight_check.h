// marlet-reference-host --check: the configuration checked as the host
// would check it, then the machine checked for each instance, without
// initializing or starting anything.
#ifndef MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_PREFLIGHT_CHECK_H
#define MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_PREFLIGHT_CHECK_H

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tools/reference_host/host_options.h"
#include "tools/reference_host/preflight/preflight_finding.h"

namespace refhost::preflight {

// Exit statuses of the check.
constexpr int checkPassed = 0;  // nothing failed (warnings allowed)
constexpr int checkFailed = 1;  // a check failed
constexpr int checkBadConfiguration = 2;

// The findings for the instances' configurations against the plug-in's
// parameter schema; false with the first problem when one is refused.
bool checkConfigurations(const std::vector<std::string>& configurations, const std::string& schema,
                         std::string* problem);

// Every machine check for the options' instances, at the time now.
std::vector<Finding> checkMachine(const HostOptions& options, std::time_t now);

// The findings written to out as text or JSON; the exit status.
int reportFindings(const std::vector<Finding>& findings, bool json, std::FILE* out);

}  // namespace refhost::preflight

#endif
