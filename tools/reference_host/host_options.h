// The reference host's command line.
#ifndef MARLET_TOOLS_REFERENCE_HOST_HOST_OPTIONS_H
#define MARLET_TOOLS_REFERENCE_HOST_HOST_OPTIONS_H

#include <string>
#include <vector>

namespace refhost {

struct HostOptions {
    std::string library;
    double durationSeconds = 10.0;
    std::string statusDir;                    // for the default configurations
    std::vector<std::string> configurations;  // JSON texts
};

// False with a message for a malformed command line.
bool parseHostOptions(int argc, char** argv, HostOptions* options, std::string* error);

// Two instances that differ in interface and priority, with status files
// in statusDir.
std::vector<std::string> defaultConfigurations(const std::string& statusDir);

extern const char* const hostUsage;

}  // namespace refhost

#endif
