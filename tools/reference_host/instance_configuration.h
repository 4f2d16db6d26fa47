// What the reference host reads from or adds to an instance configuration
// before it hands the text to the plug-in.
#ifndef MARLET_TOOLS_REFERENCE_HOST_INSTANCE_CONFIGURATION_H
#define MARLET_TOOLS_REFERENCE_HOST_INSTANCE_CONFIGURATION_H

#include <string>

namespace refhost {

// The interface the plug-in gives the daemon: the "interface" member,
// "eth0" when there is none or it is empty.
std::string interfaceOf(const std::string& configuration);

// The configuration with "statusFile" set to statusDir/ptp-IF_N.status
// when it has none (IF the interface, reduced to characters safe in a file
// name; N the instance's number), so that no instance falls back to the
// plug-in's system-wide default.  Any other text is returned unchanged, as
// are the members it already has.
std::string withStatusFile(const std::string& configuration, const std::string& statusDir,
                           int number);

}  // namespace refhost

#endif
