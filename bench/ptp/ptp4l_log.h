// ptp4l's own output (-m or verbose 1), read back from the file it went to:
// each line with the CLOCK_MONOTONIC stamp ptp4l printed ("ptp4l[812.345]:",
// millisecond resolution), and the master offset of a "master offset" line.
#ifndef MARLET_BENCH_PTP_PTP4L_LOG_H
#define MARLET_BENCH_PTP_PTP4L_LOG_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Ptp4lLine {
    int64_t at;  // CLOCK_MONOTONIC nanoseconds
    std::string text;
};

// Every complete stamped line of the file; none when it cannot be read.
std::vector<Ptp4lLine> readPtp4lLog(const std::string& file);

// The offset of a "master offset" line, nanoseconds.
std::optional<int64_t> masterOffsetOf(const std::string& text);

// The first line after `after` containing fragment, waiting up to
// timeoutNanoseconds for it to appear in the file.
std::optional<Ptp4lLine> waitForPtp4lLine(const std::string& file, const std::string& fragment,
                                          int64_t after, int64_t timeoutNanoseconds);

}  // namespace bench

#endif
