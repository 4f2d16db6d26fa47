// Reading the clock's discipline, the process table and directories.
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"

#include <dirent.h>
#include <sys/timex.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace linuxptptest {

ClockDiscipline readClockDiscipline() {
    timex reading{};
    reading.modes = 0;
    adjtimex(&reading);
    return {reading.freq, reading.status};
}

std::vector<pid_t> processesMentioning(const std::string& text) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream cmdline(std::string("/proc/") + entry->d_name + "/cmdline");
        std::stringstream content;
        content << cmdline.rdbuf();
        if (content.str().find(text) != std::string::npos) found.push_back(pid);
    }
    if (proc) closedir(proc);
    return found;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* listing = opendir(dir.c_str());
    while (dirent* entry = listing ? readdir(listing) : nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (listing) closedir(listing);
    return names;
}

}  // namespace linuxptptest
