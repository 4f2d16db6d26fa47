/* Per-instance RPC server sessions on abstract Unix-domain sockets. */
#ifndef MARLET_TRSUBPROC_SERVER_H
#define MARLET_TRSUBPROC_SERVER_H

#include <stdint.h>

#include "marlet/export.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TRServerData;

/* What a session's server thread runs; the result is not used. */
typedef void* (*trsubprocServer_Function)(struct TRServerData* session);

/* 0 once the session's socket listens, or a negative code. */
MARLET_EXPORT int32_t trsubprocServer_startServer(void* trInstanceId, int32_t instance);
MARLET_EXPORT void trsubprocServer_stopServer(void* trInstanceId);

MARLET_EXPORT void trSubprocServerTest_setServerFunc(trsubprocServer_Function function);
MARLET_EXPORT void* trSubprocServerTest_runThriftServer(struct TRServerData* session);

#ifdef __cplusplus
}
#endif

#endif
