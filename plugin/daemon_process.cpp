// Starting and ending the PTP daemon.  The child of vfork shares the
// parent's memory until execv, so it only closes descriptors, executes and
// exits.
#include "plugin/daemon_process.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

const int terminationPolls = 10000;  // of 1 ms each: at least 10 s after SIGTERM
const int reapPolls = 1000;          // of 1 ms each, after SIGKILL

// Called in the vfork child: the descriptor table is its own copy, so this
// leaves the parent's descriptors open.  Without it the daemon would hold
// the host's files and every session's sockets, keeping their abstract
// names bound after the sessions stopped.
void closeInheritedDescriptors(long highestDescriptor) {
    if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
    for (long fd = 3; fd <= highestDescriptor; ++fd) close(static_cast<int>(fd));
}

long highestPossibleDescriptor() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65535;
    return static_cast<long>(limit.rlim_cur) - 1;
}

void sleepOneMillisecond() {
    struct timespec remaining = {0, 1000000};
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

// True once waitpid reports the child collected (or no longer waitable).
bool pollUntilCollected(pid_t pid, int polls) {
    for (int i = 0; i < polls; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) return true;
        sleepOneMillisecond();
    }
    return false;
}

}  // namespace

pid_t launchDaemon(char** argv) {
    const long highestDescriptor = highestPossibleDescriptor();
    pid_t child = vfork();
    if (child == 0) {
        closeInheritedDescriptors(highestDescriptor);
        execv(argv[0], argv);
        _exit(-1);
    }
    return child;
}

void terminateDaemon(pid_t pid, const void* trInstanceId) {
    kill(pid, SIGTERM);
    pollUntilCollected(pid, terminationPolls);
    if (waitpid(pid, nullptr, WNOHANG) != 0) return;
    syslog(LOG_ERR, "Killing ptpd subprocess (pid %ld) using SIGKILL. TR Instance ID:%lx",
           static_cast<long>(pid), reinterpret_cast<unsigned long>(trInstanceId));
    kill(pid, SIGKILL);
    // A killed process dies at once; reaping it keeps the host free of a
    // zombie for the rest of its life.
    pollUntilCollected(pid, reapPolls);
}
