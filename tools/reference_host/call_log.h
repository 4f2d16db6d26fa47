// One readable line per event on standard output: time, instance, what.
#ifndef MARLET_TOOLS_REFERENCE_HOST_CALL_LOG_H
#define MARLET_TOOLS_REFERENCE_HOST_CALL_LOG_H

#include <string>

namespace refhost {

// "12:00:01.234  #1 eth0  setTRQuality  values"; safe from any thread.
// "12:00:01.234", the local time of day as the lines begin with it.
std::string logTimeOfDay();

void logLine(const std::string& instance, const std::string& what, const std::string& values);

}  // namespace refhost

#endif
