/* Entry points through which the host drives the plug-in.
 *
 * Calling from several threads:
 * - Calls for one instance (one slot) are made one at a time, initialize,
 *   start, stop and finalize alike.
 * - Calls for different instances may run at the same time on different
 *   threads, initialize and finalize included: initializes are serialized
 *   inside, each takes its own instance number, and the map of RPC sessions
 *   is locked around every lookup and change.
 * - kozeltr_stop may be called from inside the failure report the plug-in
 *   makes through kozel_setTRQuality on its watchdog thread; it then
 *   returns at once and that thread ends on its own after the report.
 * - The three queries may be called at any time from any thread.
 *
 * Unloading: the library may be closed with dlclose once every instance has
 * been stopped and finalized.  Closing it while an instance is started is
 * an error of the host.  When a session's server did not end within its
 * bound (a host call held for longer), or a watchdog thread was let go as
 * above, the library keeps itself loaded for the rest of the process, so
 * that a later dlclose cannot unmap code a thread still runs. */
#ifndef MARLET_KOZELTR_H
#define MARLET_KOZELTR_H

#include <stdint.h>

#include "marlet/export.h"
#include "marlet/koerr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TRInstance;

typedef void* (*kozeltr_ReallocFunction)(void* buffer, size_t size);

MARLET_EXPORT char* kozeltr_getName(char* destination);
MARLET_EXPORT int32_t kozeltr_getAPIVersion(void);
MARLET_EXPORT void kozeltr_getParameterValidationData(kozeltr_ReallocFunction reallocFunction,
                                                      char** buffer, koerr_Status* status);

MARLET_EXPORT void kozeltr_initialize(struct TRInstance** slot, const char* configuration,
                                      koerr_Status* status);
MARLET_EXPORT void kozeltr_start(struct TRInstance** slot, koerr_Status* status);
MARLET_EXPORT void kozeltr_stop(struct TRInstance** slot);
MARLET_EXPORT void kozeltr_finalize(struct TRInstance** slot);

#ifdef __cplusplus
}
#endif

#endif
