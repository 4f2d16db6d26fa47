// Checking an instance configuration against the plug-in's parameter
// schema before it is handed to the plug-in.
#ifndef MARLET_TOOLS_REFERENCE_HOST_SCHEMA_CHECK_H
#define MARLET_TOOLS_REFERENCE_HOST_SCHEMA_CHECK_H

#include <string>

namespace refhost {

// True when every schema parameter the configuration gives has the right
// type and lies in its range; otherwise false with a message naming the
// parameter and what it allows.  Members the schema does not list are
// left to the plug-in.
bool checkConfiguration(const std::string& schema, const std::string& configuration,
                        std::string* problem);

}  // namespace refhost

#endif
