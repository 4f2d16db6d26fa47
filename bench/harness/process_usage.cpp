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

namespace {

// Fields of /proc/PID/stat after the command name, which may hold spaces.
bool statFields(int pid, int* parent, unsigned long long* user, unsigned long long* system) {
    std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (in == nullptr) return false;
    char line[1024] = "";
    const bool read = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(in);
    const char* end = read ? std::strrchr(line, ')') : nullptr;
    if (end == nullptr) return false;
    char state = 0;
    return std::sscanf(end + 2, "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state,
                       parent, user, system) == 4;
}

}  // namespace

int64_t cpuNanosecondsOf(int pid) {
    int parent = 0;
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!statFields(pid, &parent, &user, &system)) return -1;
    return static_cast<int64_t>((user + system) * 1000000000ULL /
                                static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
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
