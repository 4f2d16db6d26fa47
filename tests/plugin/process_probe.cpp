// Whether a child process is gone for good.
#include "tests/plugin/process_probe.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

namespace processprobe {

bool isCollected(pid_t pid) {
    if (waitpid(pid, nullptr, WNOHANG) != -1 || errno != ECHILD) return false;
    struct stat info {};
    return stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0;
}

}  // namespace processprobe
