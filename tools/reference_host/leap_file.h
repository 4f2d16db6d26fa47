// The leap-second file's expiry for the metrics: the "#@" line of an IERS
// leap-seconds.list (NTP seconds, since 1900-01-01), read when the host
// starts and again once a day, so that an operator's alert sees an
// outdated tzdata long before the file runs out.
#ifndef MARLET_TOOLS_REFERENCE_HOST_LEAP_FILE_H
#define MARLET_TOOLS_REFERENCE_HOST_LEAP_FILE_H

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace refhost {

// Where Debian's tzdata installs the list; the host's "leapSecondsFile".
constexpr const char* defaultLeapSecondsFile = "/usr/share/zoneinfo/leap-seconds.list";

// The IERS list is about 10 kB; a bound keeps a wrong path harmless.
constexpr size_t maximumLeapFileBytes = 1024 * 1024;

// The expiry of the first "#@" line in text; none without a well-formed one.
std::optional<double> leapFileExpiry(const std::string& text);

// The expiry of the file at path, read on the first call and again after a
// day; none while the file cannot be read or has no expiry line.
class LeapFileWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::hours rereadInterval{24};

    explicit LeapFileWatch(std::string path) : path_(std::move(path)) {}

    std::optional<double> expiry(Clock::time_point now);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::mutex mutex_;
    bool read_ = false;
    Clock::time_point readAt_;
    std::optional<double> expiry_;
};

}  // namespace refhost

#endif
