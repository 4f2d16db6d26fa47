// Read from the clock of the process and from /proc/self.
#include "bench/harness/process_usage.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bench {

int64_t processCpuNanoseconds() {
    struct timespec used {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

int64_t residentBytes() {
    std::FILE* in = std::fopen("/proc/self/statm", "r");
    if (in == nullptr) return -1;
    long size = 0;
    long resident = 0;
    const int read = std::fscanf(in, "%ld %ld", &size, &resident);
    std::fclose(in);
    return read == 2 ? static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) : -1;
}

int threadCount() {
    std::FILE* in = std::fopen("/proc/self/status", "r");
    if (in == nullptr) return -1;
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, "Threads:", 8) == 0) std::sscanf(line + 8, "%d", &threads);
    }
    std::fclose(in);
    return threads;
}

}  // namespace bench
