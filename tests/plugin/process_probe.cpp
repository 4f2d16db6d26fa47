// Counts from /proc of this process: descriptors, threads, children.
#include "tests/plugin/process_probe.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace processprobe {
namespace {

int countEntries(const char* path) {
    int count = 0;
    DIR* dir = opendir(path);
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// State and parent from /proc/<pid>/stat; the command name may hold blanks,
// so the fields are read after its closing parenthesis.
bool readStat(const std::string& pid, char* state, pid_t* parent) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    return static_cast<bool>(fields >> *state >> *parent);
}

}  // namespace

bool isCollected(pid_t pid) {
    if (waitpid(pid, nullptr, WNOHANG) != -1 || errno != ECHILD) return false;
    struct stat info {};
    return stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0;
}

ProcessCounts countOwnResources() {
    ProcessCounts counts;
    // The directory stream's own descriptor is counted too; it is the same
    // every time.
    counts.descriptors = countEntries("/proc/self/fd");
    counts.threads = countEntries("/proc/self/task");
    const pid_t self = getpid();
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return counts;
    while (dirent* entry = readdir(dir)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        char state = 0;
        pid_t parent = 0;
        if (!readStat(entry->d_name, &state, &parent) || parent != self) continue;
        ++counts.children;
        if (state == 'Z') ++counts.zombies;
    }
    closedir(dir);
    return counts;
}

bool operator==(const ProcessCounts& a, const ProcessCounts& b) {
    return a.descriptors == b.descriptors && a.threads == b.threads && a.children == b.children &&
           a.zombies == b.zombies;
}

}  // namespace processprobe
