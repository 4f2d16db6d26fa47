// Reading the clock's discipline, the process table and directories.
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"

#include <dirent.h>
#include <sys/timex.h>

#include "tests/common/process_table.h"

namespace linuxptptest {

// Queries the kernel's clock discipline, the process table and directory listings. The functions
// share no state, and each returns its findings by value.
ClockDiscipline readClockDiscipline() {
    timex reading{};
    reading.modes = 0;
    adjtimex(&reading);
    return {reading.freq, reading.status};
}

std::vector<pid_t> processesMentioning(const std::string& text) {
    std::vector<pid_t> found;
    for (pid_t pid : testsupport::processIds()) {
        if (testsupport::commandLine(pid).find(text) != std::string::npos) found.push_back(pid);
    }
    return found;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* listing = opendir(dir.c_str());
    // A directory that cannot be opened skips the loop and gives an empty list, just like a
    // directory without entries.
    while (dirent* entry = listing ? readdir(listing) : nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (listing) closedir(listing);
    return names;
}

}  // namespace linuxptptest
