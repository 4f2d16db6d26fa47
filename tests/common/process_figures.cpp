// Reads the process's figures from /proc/self.
#include "tests/common/process_figures.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <string>
#include <thread>

namespace testsupport {
namespace {

long statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

int openDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return -1;
    int count = 0;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(directory);
    return count - 1;  // the directory's own descriptor
}

// Children of this process, and how many of them are zombies, from the
// parent and state fields of every /proc/<pid>/stat.
void countChildren(ProcessFigures* figures) {
    DIR* directory = opendir("/proc");
    if (directory == nullptr) return;
    const long self = getpid();
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold blanks and brackets.
        size_t close = line.rfind(')');
        if (close == std::string::npos || close + 4 > line.size()) continue;
        char state = line[close + 2];
        long parent = std::strtol(line.c_str() + close + 4, nullptr, 10);
        if (parent != self) continue;
        ++figures->children;
        if (state == 'Z') ++figures->zombies;
    }
    closedir(directory);
}

}  // namespace

ProcessFigures currentFigures() {
    ProcessFigures figures;
    figures.descriptors = openDescriptors();
    figures.threads = static_cast<int>(statusField("Threads"));
    countChildren(&figures);
    return figures;
}

bool operator==(const ProcessFigures& a, const ProcessFigures& b) {
    return a.descriptors == b.descriptors && a.threads == b.threads &&
           a.children == b.children && a.zombies == b.zombies;
}

bool settlesAt(const ProcessFigures& expected, std::chrono::milliseconds timeout,
               ProcessFigures* last) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        *last = currentFigures();
        if (*last == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::size_t residentBytes() { return static_cast<std::size_t>(statusField("VmRSS")) * 1024; }

std::size_t peakResidentBytes() { return static_cast<std::size_t>(statusField("VmHWM")) * 1024; }

}  // namespace testsupport
