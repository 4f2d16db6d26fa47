// Watching the host process through a pidfd, readable once the process has
// ended.  The parent's pid is re-read after the pidfd is taken: had the
// host ended in between, the daemon would already be re-parented, and the
// pid might even name another process.  Where the kernel has no pidfd the
// re-read parent pid alone tells, a little later.
#include "tools/ptpd_wrapper/host_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ptpd {
namespace {

// How often the parent pid is re-read when no pidfd wakes the watch.
constexpr int recheckMilliseconds = 250;

int openProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

HostWatch::HostWatch(std::atomic<bool>& stopDaemon) : stopDaemon_(stopDaemon), hostPid_(getppid()) {
    processFd_ = openProcessFd(hostPid_);
    if (getppid() != hostPid_) {
        noteHostEnded();
        return;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { watch(); });
}

HostWatch::~HostWatch() {
    if (thread_.joinable()) {
        leaving_.store(true);
        const uint64_t one = 1;
        while (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (wakeFd_ >= 0) close(wakeFd_);
    if (processFd_ >= 0) close(processFd_);
}

void HostWatch::watch() {
    for (;;) {
        pollfd fds[2] = {{processFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = poll(fds, 2, recheckMilliseconds);
        if ((ready > 0 && fds[1].revents != 0) || leaving_.load()) return;
        if ((ready > 0 && fds[0].revents != 0) || getppid() != hostPid_) {
            noteHostEnded();
            return;
        }
    }
}

void HostWatch::noteHostEnded() {
    hostEnded_.store(true);
    stopDaemon_.store(true);
}

}  // namespace ptpd
