// Whether a child process is gone for good.
#include "tests/plugin/process_probe.h"

#include <sys/wait.h>

#include <cerrno>

#include "tests/common/process_table.h"

namespace processprobe {

bool isCollected(pid_t pid) {
    if (waitpid(pid, nullptr, WNOHANG) != -1 || errno != ECHILD) return false;
    return !testsupport::processIsListed(pid);
}

}  // namespace processprobe
