// Read from the clock of the process and from /proc.
#include "bench/harness/process_usage.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/common/process_table.h"

namespace bench {

int64_t processCpuNanoseconds() {
    struct timespec used {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

int64_t cpuNanosecondsOf(int pid) {
    // The process's CPU-time clock sums every thread's scheduler run time
    // to the nanosecond; /proc/PID/stat counts in clock ticks (10 ms).
    clockid_t clock = 0;
    struct timespec used {};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

int64_t proportionalBytesOf(int pid) {
    std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/smaps_rollup").c_str(), "r");
    if (in == nullptr) return -1;
    char line[256];
    int64_t kibibytes = -1;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        long long value = 0;
        if (std::sscanf(line, "Pss: %lld kB", &value) == 1) kibibytes = value;
    }
    std::fclose(in);
    return kibibytes < 0 ? -1 : kibibytes * 1024;
}

std::vector<int> childrenOf(int pid) {
    std::vector<int> children;
    for (const pid_t candidate : testsupport::processIds()) {
        if (testsupport::processStat(candidate).parent == pid) children.push_back(candidate);
    }
    return children;
}

}  // namespace bench
