// Lines are written whole and flushed, since host calls arrive on several
// plug-in threads at once and the output is often a pipe.
#include "tools/reference_host/call_log.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace refhost {

std::string logTimeOfDay() {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<long>(now.tv_usec / 1000));
    return text;
}

void logLine(const std::string& instance, const std::string& what, const std::string& values) {
    static std::mutex outputMutex;
    const std::string line = logTimeOfDay() + "  " + instance + "  " + what +
                             (values.empty() ? "" : "  " + values) + "\n";
    std::lock_guard<std::mutex> lock(outputMutex);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace refhost
