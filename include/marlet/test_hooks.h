/* Hooks through which test programs look into and steer an instance. */
#ifndef MARLET_TEST_HOOKS_H
#define MARLET_TEST_HOOKS_H

#include <stdint.h>

#include "marlet/export.h"
#include "marlet/koerr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TRInstance;

MARLET_EXPORT int32_t kotrtest_setSubprocArgv0(struct TRInstance** slot, const char* path);
MARLET_EXPORT int32_t kotrtest_getPtpdPid(struct TRInstance** slot);
MARLET_EXPORT int32_t kotrtest_createSubprocArgv(char*** argv, void* trInstanceId, int32_t instance,
                                                 const char* configuration, const char* daemonPath,
                                                 koerr_Status* status);
MARLET_EXPORT void kotrtest_freeArgv(char** argv);

#ifdef __cplusplus
}
#endif

#endif
