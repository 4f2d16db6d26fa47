// Starting and ending the PTP daemon.  The child of vfork shares the
// parent's memory until execv, so it only closes descriptors, executes and
// exits.  Its end is awaited on its pidfd, so a daemon that dies at once
// costs no fixed sleep; without a pidfd the wait polls every millisecond.
#include "plugin/daemon_process.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds terminationBound(10);  // from SIGTERM to SIGKILL, at least
constexpr std::chrono::seconds reapBound(1);          // after SIGKILL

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

// Rounded up, so that a wait never ends before its deadline; 0 once it
// has passed.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

// True when the pidfd became readable within the time; false on time-out
// or interruption.  A pidfd that cannot be polled is given up.
bool pidfdReadable(int* pidfd, int timeoutMilliseconds) {
    struct pollfd ready = {*pidfd, POLLIN, 0};
    const int result = poll(&ready, 1, timeoutMilliseconds);
    if (result > 0) return true;
    if (result < 0 && errno != EINTR) *pidfd = -1;
    return false;
}

// True once waitpid reports the child collected (or no longer waitable);
// false when the deadline passed first.
bool collectBefore(pid_t pid, int pidfd, Clock::time_point deadline) {
    bool pidfdWasReadable = false;
    for (;;) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) return true;
        // Readable, yet not collectable: polling the pidfd again would spin.
        if (pidfdWasReadable) pidfd = -1;
        const int timeout = millisecondsUntil(deadline);
        if (timeout == 0) return false;
        if (pidfd >= 0) {
            pidfdWasReadable = pidfdReadable(&pidfd, timeout);
        } else {
            sleepOneMillisecond();
        }
    }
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

int openDaemonPidfd(pid_t pid) {
    // A zombie still has its pid, so a child that already ended gets one too.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0U));
}

void terminateDaemon(pid_t pid, int pidfd, const void* trInstanceId) {
    kill(pid, SIGTERM);
    collectBefore(pid, pidfd, Clock::now() + terminationBound);
    if (waitpid(pid, nullptr, WNOHANG) != 0) return;
    syslog(LOG_ERR, "Killing ptpd subprocess (pid %ld) using SIGKILL. TR Instance ID:%lx",
           static_cast<long>(pid), reinterpret_cast<unsigned long>(trInstanceId));
    kill(pid, SIGKILL);
    // A killed process dies at once; reaping it keeps the host free of a
    // zombie for the rest of its life.
    collectBefore(pid, pidfd, Clock::now() + reapBound);
}
