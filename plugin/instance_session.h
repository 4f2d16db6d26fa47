// Opening an instance's RPC session under an instance number whose socket
// name no other socket holds, and telling a failed opening to the host.
#ifndef MARLET_PLUGIN_INSTANCE_SESSION_H
#define MARLET_PLUGIN_INSTANCE_SESSION_H

#include <cstdint>

#include "marlet/koerr_status.h"
#include "rpc/session_start.h"

namespace plugin {

struct InstanceSession {
    rpc::SessionStart start;
    int32_t instance;    // the number the session got, or the one it failed with
    int32_t nextUnused;  // the first number that is neither used nor passed over
};

// Starts the session from the number first on.  Any local user may bind an
// abstract name before us; such a number is passed over (and used up) for
// the next one, at most a bounded number of times for one opening.
InstanceSession openInstanceSession(void* trInstanceId, int32_t first);

// Stores the code of a failed opening; a session that did not start
// (-52007) also gets details naming its socket and, where known, the errno.
void setSessionFailure(koerr_Status* status, const rpc::SessionStart& start);

}  // namespace plugin

#endif
