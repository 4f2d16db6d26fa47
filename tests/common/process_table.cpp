// Reading /proc/<pid>.
#include "tests/common/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

std::string entry(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

}  // namespace

std::vector<pid_t> processIds() {
    std::vector<pid_t> ids;
    DIR* directory = opendir("/proc");
    if (directory == nullptr) return ids;
    while (dirent* listed = readdir(directory)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(listed->d_name));
        if (pid > 0) ids.push_back(pid);
    }
    closedir(directory);
    return ids;
}

ProcessStat processStat(pid_t pid) {
    ProcessStat stat;
    std::ifstream in(entry(pid, "stat"));
    std::string line;
    if (!std::getline(in, line)) return stat;
    // pid (comm) state ppid ...: the name may hold blanks and brackets.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) return stat;
    stat.state = line[close + 2];
    stat.parent = static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
    return stat;
}

bool processIsListed(pid_t pid) {
    return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

std::string executablePath(pid_t pid) {
    char target[4096];
    const ssize_t n = readlink(entry(pid, "exe").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::string processName(pid_t pid) {
    std::ifstream in(entry(pid, "comm"));
    std::string name;
    std::getline(in, name);
    return name;
}

std::string commandLine(pid_t pid) {
    std::ifstream in(entry(pid, "cmdline"));
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string statusField(pid_t pid, const std::string& name) {
    std::ifstream in(entry(pid, "status"));
    const std::string prefix = name + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) == 0) return trimmed(line.substr(prefix.size()));
    }
    return "";
}

}  // namespace testsupport
