// Reading the "#@" expiry line of a leap-seconds.list.
#include "tools/reference_host/leap_file.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "support/read_file/read_file.h"

namespace refhost {

std::optional<double> leapFileExpiry(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 2, "#@") != 0) continue;
        const char* start = line.c_str() + 2;
        char* end = nullptr;
        errno = 0;
        const unsigned long long seconds = std::strtoull(start, &end, 10);
        const bool digits = end != start && line.find('-') == std::string::npos;
        while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
        if (!digits || errno != 0 || *end != '\0') return std::nullopt;
        return static_cast<double>(seconds);
    }
    return std::nullopt;
}

std::optional<double> LeapFileWatch::expiry(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_ && now - readAt_ < rereadInterval) return expiry_;
    read_ = true;
    readAt_ = now;
    std::string text;
    std::string reason;
    expiry_ = fileio::readRegularFile(path_, maximumLeapFileBytes, text, reason)
                  ? leapFileExpiry(text)
                  : std::nullopt;
    return expiry_;
}

}  // namespace refhost
