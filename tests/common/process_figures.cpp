// Counts the process's figures from what /proc lists.
#include "tests/common/process_figures.h"

#include <unistd.h>

#include <string>
#include <thread>

#include "tests/common/open_descriptors.h"
#include "tests/common/process_table.h"

namespace testsupport {
namespace {

long statusNumber(const char* name) {
    const std::string text = statusField(getpid(), name);
    return text.empty() ? -1 : std::stol(text);
}

// Children of this process, and how many of them are zombies.
void countChildren(ProcessFigures* figures) {
    const pid_t self = getpid();
    for (pid_t pid : processIds()) {
        const ProcessStat stat = processStat(pid);
        if (stat.parent != self) continue;
        ++figures->children;
        if (stat.state == 'Z') ++figures->zombies;
    }
}

}  // namespace

ProcessFigures currentFigures() {
    ProcessFigures figures;
    figures.descriptors = static_cast<int>(openDescriptors().size());
    figures.threads = static_cast<int>(statusNumber("Threads"));
    countChildren(&figures);
    return figures;
}

bool operator==(const ProcessFigures& a, const ProcessFigures& b) {
    return a.descriptors == b.descriptors && a.threads == b.threads && a.children == b.children &&
           a.zombies == b.zombies;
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

std::size_t residentBytes() { return static_cast<std::size_t>(statusNumber("VmRSS")) * 1024; }

std::size_t peakResidentBytes() { return static_cast<std::size_t>(statusNumber("VmHWM")) * 1024; }

std::size_t addressSpaceBytes() { return static_cast<std::size_t>(statusNumber("VmSize")) * 1024; }

}  // namespace testsupport
