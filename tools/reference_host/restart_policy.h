// How the host restarts an instance whose daemon ended: the first delay,
// doubled up to the longest, and the limit after which it gives up
// (burst restarts within the interval, as systemd's start limit does for
// a unit).  The host configuration's "restart" object sets it; each member
// has its default and its range here.
#ifndef MARLET_TOOLS_REFERENCE_HOST_RESTART_POLICY_H
#define MARLET_TOOLS_REFERENCE_HOST_RESTART_POLICY_H

#include <string>

struct cJSON;

namespace refhost {

struct RestartPolicy {
    double initialDelaySeconds = 1.0;
    double maxDelaySeconds = 30.0;
    int burst = 5;
    double intervalSeconds = 300.0;
};

// The accepted ranges: delays from a millisecond to an hour (the longest
// no shorter than the first), 1 to 1000 restarts within a millisecond to
// a day.
constexpr double shortestRestartDelaySeconds = 0.001;
constexpr double longestRestartDelaySeconds = 3600.0;
constexpr int largestRestartBurst = 1000;
constexpr double shortestRestartIntervalSeconds = 0.001;
constexpr double longestRestartIntervalSeconds = 86400.0;

// Reads {"initialDelaySeconds": 1, "maxDelaySeconds": 30, "burst": 5,
// "intervalSeconds": 300}; a member left out keeps its default.  False
// with a message for an unknown member or a value out of range.
bool parseRestartPolicy(const cJSON* object, RestartPolicy* policy, std::string* error);

}  // namespace refhost

#endif
