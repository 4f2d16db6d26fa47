// Watches the host process, the daemon's parent, and stops the daemon when
// it has ended: a killed host cannot stop its daemons, and a daemon left
// behind would keep its ptp4l and its files and claim to be running.  The
// process itself is watched (a pidfd), not the thread that started the
// daemon, which may end while the host lives on.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_HOST_WATCH_H
#define MARLET_TOOLS_PTPD_WRAPPER_HOST_WATCH_H

#include <sys/types.h>

#include <atomic>
#include <thread>

namespace ptpd {

class HostWatch {
public:
    // Takes the parent as the host; stopDaemon is set once it has ended
    // (at once, when it ended before the watch began).
    explicit HostWatch(std::atomic<bool>& stopDaemon);
    ~HostWatch();
    HostWatch(const HostWatch&) = delete;
    HostWatch& operator=(const HostWatch&) = delete;

    bool hostEnded() const { return hostEnded_.load(); }
    pid_t hostPid() const { return hostPid_; }

private:
    void watch();
    void noteHostEnded();

    std::atomic<bool>& stopDaemon_;
    const pid_t hostPid_;
    int processFd_ = -1;                // a pidfd of the host, -1 where the kernel has none
    int wakeFd_ = -1;                   // ends the watch early
    std::atomic<bool> leaving_{false};  // the same, should the eventfd be missing
    std::atomic<bool> hostEnded_{false};
    std::thread thread_;
};

}  // namespace ptpd

#endif
