/* Daemon-side client of the host: one process-wide connection to the
 * instance's RPC server, used through flat functions. */
#ifndef MARLET_TRSUBPROC_CLIENT_H
#define MARLET_TRSUBPROC_CLIENT_H

#include <stdbool.h>
#include <stdint.h>

#include "marlet/export.h"
#include "marlet/koerr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

MARLET_EXPORT int32_t trsubprocClient_initialize(const char* instID, const char* rpcServerInst);
MARLET_EXPORT void trsubprocClient_finalize(void);

MARLET_EXPORT void trsubprocClient_adjustTime(int64_t trNanos, int64_t tkNanos,
                                              koerr_Status* status);
MARLET_EXPORT void trsubprocClient_setTRQuality(int8_t ptpState, int8_t clockAccuracy,
                                                int8_t instanceClockAccuracy,
                                                int16_t offsetScaledLogVariance,
                                                const char* reasonMsg, koerr_Status* status);
MARLET_EXPORT void trsubprocClient_updateMetaData(const char* jsonMetaData, koerr_Status* status);
/* The caller frees the result. */
MARLET_EXPORT char* trsubprocClient_getSelectedTRMetaData(koerr_Status* status);
MARLET_EXPORT bool trsubprocClient_isTrSelectedByZel(koerr_Status* status);

#ifdef __cplusplus
}
#endif

#endif
