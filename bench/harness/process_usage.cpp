// Read from the clock of the process and from /proc/self.
#include "bench/harness/process_usage.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    // The process's CPU-time clock sums every thread's scheduler run time
    // to the nanosecond; /proc/PID/stat counts in clock ticks (10 ms).
    clockid_t clock = 0;
    struct timespec used {};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

int64_t cpuNanosecondsOfClock(clockid_t clock) {
    struct timespec used {};
    if (clock_gettime(clock, &used) != 0) return -1;
    return static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

clockid_t currentThreadCpuClock() {
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(pthread_self(), &clock);
    return clock;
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
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return children;
    while (const dirent* entry = readdir(processes)) {
        const int candidate = std::atoi(entry->d_name);
        int parent = 0;
        unsigned long long user = 0;
        unsigned long long system = 0;
        if (candidate > 0 && statFields(candidate, &parent, &user, &system) && parent == pid) {
            children.push_back(candidate);
        }
    }
    closedir(processes);
    return children;
}

}  // namespace bench
