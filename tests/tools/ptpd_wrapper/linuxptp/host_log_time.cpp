// Reading the time of day off the reference host's log lines.
#include "tests/tools/ptpd_wrapper/linuxptp/host_log_time.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace linuxptptest {

namespace {

constexpr long long msPerDay = 86400000LL;

}  // namespace

long long timeOfDayMs(const std::string& line) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str(), "%2d:%2d:%2d.%3d", &h, &m, &s, &ms) != 4) return -1;
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

long long nowTimeOfDayMs() {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + now.tv_usec / 1000;
}

long long msBetween(long long a, long long b) { return (b - a + msPerDay) % msPerDay; }

}  // namespace linuxptptest
