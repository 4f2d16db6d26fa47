// The reference host's configuration file (--config FILE): what a service
// would otherwise put on a long command line.  One JSON object:
//
//   {
//     "library": "/usr/lib/x86_64-linux-gnu/ko-brellin/timereferences/libmarlet.so",
//     "statusDir": "/var/lib/marlet-reference-host",
//     "chronySocket": "/run/chrony.marlet.sock",
//     "leapSecondsFile": "/usr/share/zoneinfo/leap-seconds.list",
//     "duration": 3600,
//     "restart": {"initialDelaySeconds": 1, "maxDelaySeconds": 30,
//                 "burst": 5, "intervalSeconds": 300},
//     "allowSimulatedTime": false,
//     "selection": {"holdSeconds": 10},
//     "instances": [ {"interface": "eth0", "bmcaMode": "slaveonly"} ]
//   }
//
// Every member is optional but "instances", which holds at least one
// instance configuration as the plug-in takes them: a service must not fall
// back on built-in instances.  Without "duration" the host runs until it is
// stopped by a signal.  "restart" is true (the default policy), false (no
// restarts) or a policy object whose members default as shown; "selection"
// holdSeconds is from 0 to 3600 (refhost::Selector's range).  Unknown
// members are refused, so that a misspelt one is not silently ignored.
#ifndef MARLET_TOOLS_REFERENCE_HOST_HOST_CONFIG_H
#define MARLET_TOOLS_REFERENCE_HOST_HOST_CONFIG_H

#include <optional>
#include <string>
#include <vector>

#include "tools/reference_host/restart_policy.h"

namespace refhost {

struct HostConfig {
    std::optional<std::string> library;
    std::optional<std::string> statusDir;
    std::optional<std::string> chronySocket;
    std::optional<std::string> leapSecondsFile;
    std::optional<double> durationSeconds;
    std::optional<bool> restart;
    std::optional<RestartPolicy> restartPolicy;  // given as an object
    std::optional<bool> allowSimulatedTime;
    std::optional<double> selectionHoldSeconds;
    std::vector<std::string> instances;  // JSON texts
};

// False with a message naming the member at fault.
bool parseHostConfig(const std::string& text, HostConfig* config, std::string* error);

}  // namespace refhost

#endif
