// The watchdog thread of a started instance and the failure report to the
// host.  The watchdog looks at its daemon at least once a second, and at
// once when the daemon ends or stop asks it to finish.  The report goes
// straight to kozel_setTRQuality: it must reach the host even when the
// daemon never connected to its RPC session.
#include "plugin/watchdog.h"

#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "marlet/host_api.h"
#include "plugin/instance.h"
#include "plugin/watchdog_wait.h"
#include "rpc/host_functions.h"

namespace plugin {

const char* const watchdogPrematureStopMessage =
    "[TR-WATCHDOG] ptpd subprocess stopped prematurely.";
const char* const watchdogStartFailedMessage = "[TR] Failed to start watchdog thread.";
const char* const forkFailedMessage = "[TR] Failed to fork a sub process.";

void reportTRFailure(void* trInstanceId, const char* reason) {
    koerr_Status status = KOERR_STATUS_INIT;
    TRQuality quality = {-2.0, -2.0, -2.0};
    // A process without the host function (a test program, the daemon)
    // simply gets no report.
    if (kozel_setTRQuality_t setTRQuality = rpc::hostFunctions().setTRQuality) {
        setTRQuality(trInstanceId, &quality, reason, &status);
    }
    // The outcome of a failure report is not acted on; only the details
    // the host may have left need releasing.
    if (status.json != nullptr && status.reallocate != nullptr) status.reallocate(&status, 0);
}

void formatFailureReason(char* buffer, size_t size, const char* message, int code) {
    std::snprintf(buffer, size, "%s -- code = %d: %s ", message, code, std::strerror(code));
}

namespace {

// The host may stop the instance from inside the report, which frees the
// watchdog's thread record: start must have finished with it by then.
// That takes no longer than start's return from the thread creation.
void waitForStartToFinish(const TRInstance* instance) {
    const timespec pause = {0, 1000000};
    while (!isWatchdogStarted(instance)) nanosleep(&pause, nullptr);
}

}  // namespace

void* watchdogMain(void* slotAddress) {
    TRInstance* instance = *static_cast<TRInstance**>(slotAddress);
    int pidfd = instance->daemonPidfd;
    while (isWatchdogActive(instance)) {
        const bool pidfdReadable = waitForDaemonOrWakeup(pidfd, instance->watchdogWakeup);
        // Anything but 0: the exit is collected now, or the pid is no
        // longer a child of ours; either way the daemon is gone.
        if (waitpid(instance->pid, nullptr, WNOHANG) != 0) {
            instance->daemonCollected = 1;
            waitForStartToFinish(instance);
            reportTRFailure(slotAddress, watchdogPrematureStopMessage);
            return nullptr;
        }
        // Readable, yet nothing to collect: waiting on it again would spin,
        // so only the timed poll is left.
        if (pidfdReadable) pidfd = -1;
    }
    return nullptr;
}

}  // namespace plugin
