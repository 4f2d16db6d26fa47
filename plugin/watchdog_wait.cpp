// The watchdog's wait.  A blind one-second sleep would hold every stop for
// up to a second and tell the host of a death up to a second late; polling
// the daemon's pidfd and stop's eventfd with the same one-second time-out
// keeps the period as the upper bound and ends the wait when something
// happens.  Without either descriptor the wait is the plain timed sleep.
#include "plugin/watchdog_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace plugin {

namespace {

const int pollPeriodMilliseconds = 1000;

}  // namespace

int createWatchdogWakeup() { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void wakeWatchdog(int wakeup) {
    if (wakeup < 0) return;
    // The counter stays nonzero: nothing reads it, so the wake-up cannot be
    // missed by a watchdog that was not yet waiting.
    const uint64_t one = 1;
    while (write(wakeup, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool waitForDaemonOrWakeup(int pidfd, int wakeup) {
    struct pollfd watched[2];
    nfds_t count = 0;
    if (pidfd >= 0) watched[count++] = {pidfd, POLLIN, 0};
    if (wakeup >= 0) watched[count++] = {wakeup, POLLIN, 0};
    // An interrupted wait just ends early; the caller looks at the daemon
    // and its flag as after any other wait.
    if (poll(count == 0 ? nullptr : watched, count, pollPeriodMilliseconds) <= 0) return false;
    return pidfd >= 0 && watched[0].revents != 0;
}

}  // namespace plugin
