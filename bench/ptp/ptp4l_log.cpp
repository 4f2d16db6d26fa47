// Reading ptp4l's output files.
#include "bench/ptp/ptp4l_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "bench/harness/monotonic_clock.h"

namespace bench {

std::vector<Ptp4lLine> readPtp4lLog(const std::string& file) {
    std::vector<Ptp4lLine> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // still being written
        // ptpd_wrapper relays its ptp4l's lines behind the instance's mark
        // ("<instance key> ptp4l: ptp4l[...]: ..."); a bare
        // ptp4l's begin with its own stamp.
        const size_t stamp = line.find("ptp4l[");
        if (stamp == std::string::npos) continue;
        long long seconds = 0;
        int milliseconds = 0;
        int used = 0;
        if (std::sscanf(line.c_str() + stamp, "ptp4l[%lld.%d]: %n", &seconds, &milliseconds,
                        &used) < 2 ||
            used == 0) {
            continue;
        }
        lines.push_back({seconds * 1000000000 + static_cast<int64_t>(milliseconds) * 1000000,
                         line.substr(stamp + static_cast<size_t>(used))});
    }
    return lines;
}

std::optional<int64_t> masterOffsetOf(const std::string& text) {
    const std::string marker = "master offset";
    const size_t found = text.find(marker);
    if (found == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const char* start = text.c_str() + found + marker.size();
    const long long offset = std::strtoll(start, &end, 10);
    if (end == start) return std::nullopt;
    return offset;
}

std::optional<Ptp4lLine> waitForPtp4lLine(const std::string& file, const std::string& fragment,
                                          int64_t after, int64_t timeoutNanoseconds) {
    const int64_t deadline = monotonicNanoseconds() + timeoutNanoseconds;
    do {
        for (const Ptp4lLine& line : readPtp4lLog(file)) {
            if (line.at >= after && line.text.find(fragment) != std::string::npos) return line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (monotonicNanoseconds() < deadline);
    return std::nullopt;
}

}  // namespace bench
