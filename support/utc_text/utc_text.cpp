// Formatting a wall time as UTC with nanoseconds.
#include "support/utc_text/utc_text.h"

#include <cstdio>
#include <ctime>

namespace timetext {

std::string utcText(int64_t nanosecondsSinceEpoch) {
    // Floor division: a time before 1970 still has nanoseconds 0..999999999.
    int64_t seconds = nanosecondsSinceEpoch / 1'000'000'000;
    int64_t nanoseconds = nanosecondsSinceEpoch % 1'000'000'000;
    if (nanoseconds < 0) {
        nanoseconds += 1'000'000'000;
        --seconds;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<long long>(nanoseconds));
    return text;
}

}  // namespace timetext
