// Starting and ending the PTP daemon.  The child of vfork shares the
// parent's memory until execv, so it writes no memory and makes only
// async-signal-safe calls: it leaves the host's session, unblocks every
// signal, closes descriptors, executes, and on failure hands the exec's errno through a
// pipe before it exits.  Its end is awaited on its pidfd, so a daemon that dies at once
// costs no fixed sleep; without a pidfd the wait polls every millisecond.
#include "plugin/daemon_process.h"

#include <fcntl.h>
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
#include <cstring>
#include <ctime>

namespace plugin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds terminationBound(10);  // from SIGTERM to SIGKILL, at least
constexpr std::chrono::seconds reapBound(1);          // after SIGKILL
constexpr std::chrono::seconds execReportBound(2);    // for the exec's outcome

void closeDescriptorRange(unsigned first, unsigned last, long highestDescriptor) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0U) == 0) return;
    for (long fd = first; fd <= highestDescriptor && fd <= static_cast<long>(last); ++fd) {
        close(static_cast<int>(fd));
    }
}

// Called in the vfork child: the descriptor table is its own copy, so this
// leaves the parent's descriptors open.  Without it the daemon would hold
// the host's files and every session's sockets, keeping their abstract
// names bound after the sessions stopped.  kept (close-on-exec, or -1)
// stays open for the exec's outcome.
void closeInheritedDescriptors(long highestDescriptor, int kept) {
    if (kept < 3) {
        closeDescriptorRange(3U, ~0U, highestDescriptor);
        return;
    }
    closeDescriptorRange(3U, static_cast<unsigned>(kept) - 1, highestDescriptor);
    closeDescriptorRange(static_cast<unsigned>(kept) + 1, ~0U, highestDescriptor);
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

// The parent's end of the exec report: the child writes the errno there
// when execv failed, before it exits; a successful exec closes the child's
// end unwritten.  Under vfork that has happened, or is about to, when the
// parent resumes; where vfork is a plain fork (as under some sanitizers)
// the child has yet to get there.  So the read waits for data or the end,
// within a bound: another program that this host forks meanwhile may hold
// a copy of the write end for longer, and the start must not wait on it.
int readExecError(int reportEnd) {
    struct pollfd ready = {reportEnd, POLLIN, 0};
    const auto deadline = Clock::now() + execReportBound;
    while (poll(&ready, 1, millisecondsUntil(deadline)) < 0 && errno == EINTR) {
    }
    int error = 0;
    if (read(reportEnd, &error, sizeof error) != static_cast<ssize_t>(sizeof error)) return 0;
    return error;
}

void logExecFailure(const char* path, int error, const void* trInstanceId) {
    syslog(LOG_ERR, "ptpd subprocess %s could not be executed: %s (errno %d). TR Instance ID:%lx",
           path, std::strerror(error), error, reinterpret_cast<unsigned long>(trInstanceId));
}

}  // namespace

pid_t launchDaemon(char** argv, const void* trInstanceId) {
    const long highestDescriptor = highestPossibleDescriptor();
    // Without descriptors to spare the daemon starts all the same, and an
    // exec failure shows only in the watchdog's report.
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) report[0] = report[1] = -1;
    // The signal mask survives the exec: a host that blocks SIGTERM in its
    // threads (to take it with sigwait or signalfd) would hand the daemon a
    // SIGTERM it never sees, and every stop would end in SIGKILL.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    pid_t child = vfork();
    if (child == 0) {
        setsid();
        sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        closeInheritedDescriptors(highestDescriptor, report[1]);
        execv(argv[0], argv);
        if (report[1] >= 0 && write(report[1], &errno, sizeof errno) < 0) {
        }
        _exit(-1);
    }
    const int forkError = errno;
    if (report[0] >= 0) {
        close(report[1]);
        const int execError = child > 0 ? readExecError(report[0]) : 0;
        close(report[0]);
        if (execError != 0) logExecFailure(argv[0], execError, trInstanceId);
    }
    errno = forkError;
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

}  // namespace plugin
