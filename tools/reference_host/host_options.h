// The reference host's command line.
#ifndef MARLET_TOOLS_REFERENCE_HOST_HOST_OPTIONS_H
#define MARLET_TOOLS_REFERENCE_HOST_HOST_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include "tools/reference_host/leap_file.h"
#include "tools/reference_host/restart_policy.h"
#include "tools/reference_host/selection.h"

namespace refhost {

struct HostOptions {
    std::string library;
    double durationSeconds = 10.0;
    std::string statusDir;                                 // for instances without a statusFile
    std::string metricsAddress;                            // HOST:PORT for /metrics; empty: none
    std::vector<std::string> configurations;               // JSON texts
    std::string chronySocket;                              // empty: no chrony bridge
    std::string leapSecondsFile = defaultLeapSecondsFile;  // its expiry is a metric and checked
    std::string recordFile;           // every host call as a JSON line; empty: none
    bool runUntilStopped = false;     // a --config without a duration
    bool restartFailed = true;        // restart instances whose daemon ended
    RestartPolicy restartPolicy;      // when, and how often
    bool allowSimulatedTime = false;  // chronyd may get the simulated engine's samples
    double selectionHoldSeconds = Selector::defaultHoldSeconds;  // a challenger's wait
    bool configFileRefused = false;  // the error is the --config file's, not the usage's
    bool checkRequested = false;     // --check: preflight only, nothing started
    bool checkAsJson = false;        // --json: the check's findings as JSON
    std::string unitUser;            // for --check; empty: the shipped unit's user
    bool helpRequested = false;
    bool versionRequested = false;
};

// The longest run --duration accepts (a year).  The largest @FILE or
// --config file is fileio::maximumConfigurationBytes.
constexpr double maximumDurationSeconds = 365.0 * 24 * 3600;

// False with a message for a malformed command line or configuration
// file.  A relative @FILE is read from the current directory.  Options on
// the command line take precedence over the --config file; the file's
// instances come before those on the command line.
bool parseHostOptions(int argc, char** argv, HostOptions* options, std::string* error);

// Two instances that differ in interface and priority.
std::vector<std::string> defaultConfigurations();

std::string hostUsage();

}  // namespace refhost

#endif
