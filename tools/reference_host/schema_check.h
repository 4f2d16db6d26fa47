// Checking an instance configuration against the configuration key table
// (support/daemon_keys) and the plug-in's parameter schema before it is
// handed to the plug-in.
#ifndef MARLET_TOOLS_REFERENCE_HOST_SCHEMA_CHECK_H
#define MARLET_TOOLS_REFERENCE_HOST_SCHEMA_CHECK_H

#include <string>

namespace refhost {

// True when every member the configuration gives is a key of the table,
// of that key's JSON type, and, for a schema parameter, lies in its range;
// otherwise false with a message naming the member and what it allows
// ("interface = 5 is not a string").
bool checkConfiguration(const std::string& schema, const std::string& configuration,
                        std::string* problem);

}  // namespace refhost

#endif
