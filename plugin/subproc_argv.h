/* The PTP daemon's command line, built from an instance's JSON
 * configuration: path, instID, rpcServerInst, then name/value pairs. */
#ifndef MARLET_PLUGIN_SUBPROC_ARGV_H
#define MARLET_PLUGIN_SUBPROC_ARGV_H

#include <stdint.h>

#include "marlet/koerr_status.h"

namespace plugin {

/* Number of strings (not counting the null) or a negative code. */
int32_t createSubprocArgv(char*** argv, void* trInstanceId, int32_t instance,
                          const char* configuration, const char* daemonPath, koerr_Status* status);

/* entries counts the vector's entries including its terminating null.
 * Returns 2, or a negative code with the vector still valid and owned. */
int32_t appendArgvPair(char*** argv, int32_t entries, const char* name, const char* value);

/* Frees every string up to the first null entry (not the array). */
void freeArgvStrings(char** argv);

}  // namespace plugin

#endif
