// The plug-in's record of one time-reference instance and the process-wide
// instance number.
#ifndef MARLET_PLUGIN_INSTANCE_H
#define MARLET_PLUGIN_INSTANCE_H

#include <stdint.h>

#include "support/koapal/quarks/thread/koapal_thread.h"

// Allocated with malloc by kozeltr_initialize, released by kozeltr_finalize.
// The C interface hands it to the host as the opaque struct TRInstance, so
// it stays in the global namespace.
struct TRInstance {
    int32_t pid;                   // the daemon's process id; -1 while none runs
    char** argv;                   // the daemon's command line, malloc-owned, null-terminated
    uint8_t watchdogActive;        // read by the watchdog thread: use the accessors below
    nKOAPAL200_tThread* watchdog;  // malloc-owned; null when no watchdog exists
    uint8_t daemonCollected;       // the watchdog has collected the daemon's exit
    uint8_t watchdogStarted;       // start is done with the watchdog's record: use the accessors
    // Descriptors of a started instance, -1 when absent; without them the
    // waits fall back to timed polls.  Closed by stop.
    int32_t daemonPidfd;     // readable once the daemon has ended
    int32_t watchdogWakeup;  // an eventfd: stop's request to the watchdog
};

namespace plugin {

// Releases what the record owns (not the record); the watchdog record is
// freed without a join, and descriptors left open are closed.  Accepts null.
void freeInstance(TRInstance* instance);

// The instance number of the next successful initialize; never reused.
extern int32_t instanceCount;

// The watchdog flag is shared with the watchdog thread without a lock.
inline void setWatchdogActive(TRInstance* instance, bool active) {
    __atomic_store_n(&instance->watchdogActive, active ? 1 : 0, __ATOMIC_RELEASE);
}
inline bool isWatchdogActive(const TRInstance* instance) {
    return __atomic_load_n(&instance->watchdogActive, __ATOMIC_ACQUIRE) != 0;
}

// The watchdog's report may run a stop that frees the watchdog's record;
// it waits until start has finished filling that record in.
inline void setWatchdogStarted(TRInstance* instance, bool started) {
    __atomic_store_n(&instance->watchdogStarted, started ? 1 : 0, __ATOMIC_RELEASE);
}
inline bool isWatchdogStarted(const TRInstance* instance) {
    return __atomic_load_n(&instance->watchdogStarted, __ATOMIC_ACQUIRE) != 0;
}

// A daemon was started and its exit has not been collected yet.
inline bool hasRunningDaemon(const TRInstance* instance) {
    return instance->pid != -1 && instance->daemonCollected == 0;
}

}  // namespace plugin

#endif
