/* Entry points through which the host drives the plug-in. */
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
