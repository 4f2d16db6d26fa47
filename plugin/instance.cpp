// The host-facing lifecycle of a time-reference instance: initialize builds
// the daemon's command line and opens the RPC session, start launches the
// daemon under a watchdog, stop ends both, finalize closes the session and
// releases the record.
#include "plugin/instance.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "marlet/kozeltr.h"
#include "marlet/trsubproc_server.h"
#include "plugin/daemon_process.h"
#include "plugin/instance_session.h"
#include "plugin/subproc_argv.h"
#include "plugin/watchdog.h"
#include "plugin/watchdog_wait.h"
#include "rpc/library_pin.h"
#include "support/kosysq/product_paths.h"

namespace plugin {

int32_t instanceCount = 0;

namespace {

// One initialize at a time: the instance number it takes and the session it
// opens under that number go together.  Finalize does not take it; the
// server map has a lock of its own.
std::mutex initializeLock;

void closeDescriptor(int32_t* fd) {
    if (*fd < 0) return;
    close(*fd);
    *fd = -1;
}

}  // namespace

void freeInstance(TRInstance* instance) {
    if (instance == nullptr) return;
    if (instance->argv != nullptr) {
        freeArgvStrings(instance->argv);
        std::free(instance->argv);
        instance->argv = nullptr;
    }
    std::free(instance->watchdog);
    instance->watchdog = nullptr;
    closeDescriptor(&instance->daemonPidfd);
    closeDescriptor(&instance->watchdogWakeup);
}

namespace {

const char daemonFileName[] = "ptpd_wrapper";

void releaseInstance(TRInstance* instance) {
    freeInstance(instance);
    std::free(instance);
}

// The daemon lives in the time-references directory.  False when memory
// ran out.
bool formDaemonPath(std::string& path) noexcept {
    try {
        path = timeReferencesDir();
        if (!path.empty() && path.back() != '/') path += '/';
        path += daemonFileName;
        return true;
    } catch (...) {
        return false;
    }
}

TRInstance* newInstance() {
    auto* instance = static_cast<TRInstance*>(std::malloc(sizeof(TRInstance)));
    if (instance == nullptr) return nullptr;
    instance->pid = -1;
    instance->argv = nullptr;
    instance->watchdogActive = 0;
    instance->watchdog = nullptr;
    instance->daemonCollected = 0;
    instance->watchdogStarted = 0;
    instance->daemonPidfd = -1;
    instance->watchdogWakeup = -1;
    return instance;
}

bool isStarted(const TRInstance* instance) {
    return instance->watchdog != nullptr || hasRunningDaemon(instance);
}

void reportStartFailure(TRInstance** slot, const char* message, int code) {
    char reason[256];
    formatFailureReason(reason, sizeof reason, message, code);
    reportTRFailure(slot, reason);
}

void startWatchdog(TRInstance** slot, TRInstance* instance, koerr_Status* status) {
    auto* thread = static_cast<nKOAPAL200_tThread*>(std::malloc(sizeof(nKOAPAL200_tThread)));
    if (thread == nullptr) {
        koerr_setCode(status, koapalerr_memoryFull);
        return;
    }
    std::memset(thread, 0, sizeof *thread);
    instance->watchdog = thread;
    instance->watchdogWakeup = createWatchdogWakeup();
    setWatchdogActive(instance, true);
    setWatchdogStarted(instance, false);
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    koapal_startThread(thread, watchdogMain, slot, "marlet", &info);
    if (info.code >= 0) {
        setWatchdogStarted(instance, true);
        return;
    }

    setWatchdogActive(instance, false);
    std::free(thread);
    instance->watchdog = nullptr;
    closeDescriptor(&instance->watchdogWakeup);
    const int code = static_cast<int>(info.code);
    koerr_setCode(status, code);
    reportStartFailure(slot, watchdogStartFailedMessage, code);
}

bool onWatchdogThread(const nKOAPAL200_tThread* thread) {
    return thread->started == 1 && pthread_equal(thread->handle, pthread_self()) != 0;
}

// A stop from inside the watchdog's own failure report cannot join that
// thread: it is let go instead.  It still runs this library's code on its
// way out of the report, so the library stays loaded.
void releaseWatchdogThread(nKOAPAL200_tThread* thread) {
    rpc::pinLibrary();
    pthread_detach(thread->handle);
    thread->joinable = 0;
}

// Ends the watchdog thread.  The wake-up follows the cleared flag, so the
// join lasts until the watchdog has looked at the flag once more, or until
// a failure report under way has returned.
void stopWatchdog(TRInstance* instance) {
    if (instance->watchdog == nullptr) return;
    setWatchdogActive(instance, false);
    if (onWatchdogThread(instance->watchdog)) {
        releaseWatchdogThread(instance->watchdog);
    } else {
        wakeWatchdog(instance->watchdogWakeup);
        koapal_joinThread(instance->watchdog);
    }
    std::free(instance->watchdog);
    instance->watchdog = nullptr;
    closeDescriptor(&instance->watchdogWakeup);
}

// The command line names the instance number; when the session had to
// pass numbers over, it is built again for the number the session got.
bool rebuildArgvFor(TRInstance** slot, TRInstance* instance, int32_t number,
                    const char* configuration, const std::string& daemonPath,
                    koerr_Status* status) {
    char** rebuilt = nullptr;
    createSubprocArgv(&rebuilt, slot, number, configuration, daemonPath.c_str(), status);
    if (status->code < 0) {
        if (rebuilt != nullptr) freeArgvStrings(rebuilt);
        std::free(rebuilt);
        return false;
    }
    freeArgvStrings(instance->argv);
    std::free(instance->argv);
    instance->argv = rebuilt;
    return true;
}

void initializeInstance(TRInstance** slot, const char* configuration, koerr_Status* status) {
    TRInstance* instance = newInstance();
    if (instance == nullptr) {
        koerr_setCode(status, koapalerr_memoryFull);
        return;
    }
    std::string daemonPath;
    if (!formDaemonPath(daemonPath)) {
        koerr_setCode(status, koapalerr_memoryFull);
        releaseInstance(instance);
        return;
    }
    // Only an error fails the initialize: a warning the host brought in
    // would otherwise end it with no instance and nothing reported.
    createSubprocArgv(&instance->argv, slot, instanceCount, configuration, daemonPath.c_str(),
                      status);
    if (status->code < 0) {
        releaseInstance(instance);
        return;
    }
    const int32_t first = instanceCount;
    const InstanceSession opened = openInstanceSession(slot, first);
    // Numbers passed over are used up, also when the opening failed.
    instanceCount = opened.nextUnused;
    if (opened.start.code != 0) {
        setSessionFailure(status, opened.start);
        releaseInstance(instance);
        return;
    }
    if (opened.instance != first &&
        !rebuildArgvFor(slot, instance, opened.instance, configuration, daemonPath, status)) {
        trsubprocServer_stopServer(slot);
        instanceCount = opened.instance;  // free again once its session stopped
        releaseInstance(instance);
        return;
    }
    *slot = instance;
}

}  // namespace

}  // namespace plugin

extern "C" {

MARLET_EXPORT void kozeltr_initialize(TRInstance** slot, const char* configuration,
                                      koerr_Status* status) {
    if (status->code < 0) return;
    // Without a slot there is nowhere to put the instance: refused before a
    // session starts under a null ID.
    if (slot == nullptr) {
        koerr_setCode(status, koapalerr_invalidParameter);
        return;
    }
    try {
        std::lock_guard<std::mutex> serialized(plugin::initializeLock);
        plugin::initializeInstance(slot, configuration, status);
    } catch (const std::system_error&) {
        koerr_setCode(status, koapalerr_osFault);
    }
}

MARLET_EXPORT void kozeltr_start(TRInstance** slot, koerr_Status* status) {
    if (status->code < 0) return;
    if (slot == nullptr || *slot == nullptr) {
        koerr_setCode(status, koapalerr_invalidParameter);
        return;
    }
    TRInstance* instance = *slot;
    // A second daemon would run unwatched and the first watchdog be lost.
    if (plugin::isStarted(instance)) {
        koerr_setCode(status, marleterr_alreadyPresent);
        return;
    }
    const pid_t child = plugin::launchDaemon(instance->argv, slot);
    instance->pid = child;
    instance->daemonCollected = 0;
    if (child < 0) {
        const int error = errno;
        plugin::reportStartFailure(slot, plugin::forkFailedMessage, error);
        // errno itself would read as a warning, that is as success.
        koerr_setCode(status, koapalerr_osFault);
        return;
    }
    instance->daemonPidfd = plugin::openDaemonPidfd(child);
    plugin::startWatchdog(slot, instance, status);
}

MARLET_EXPORT void kozeltr_stop(TRInstance** slot) {
    if (slot == nullptr || *slot == nullptr) return;
    TRInstance* instance = *slot;
    plugin::stopWatchdog(instance);
    // A collected pid may already belong to another process.
    if (instance->pid != -1 && instance->daemonCollected == 0) {
        plugin::terminateDaemon(instance->pid, instance->daemonPidfd, slot);
    }
    plugin::closeDescriptor(&instance->daemonPidfd);
    instance->pid = -1;
    instance->daemonCollected = 0;
}

MARLET_EXPORT void kozeltr_finalize(TRInstance** slot) {
    // Freeing a started instance would leave its watchdog reading freed
    // memory and its daemon orphaned.
    if (slot != nullptr && *slot != nullptr && plugin::isStarted(*slot)) kozeltr_stop(slot);
    trsubprocServer_stopServer(slot);
    if (slot == nullptr || *slot == nullptr) return;
    plugin::releaseInstance(*slot);
    *slot = nullptr;
}

}  // extern "C"
