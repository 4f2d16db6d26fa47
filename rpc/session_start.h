// Starting a server session with an account of how it went, for callers
// that tell the failure further than a code: which socket, which errno,
// and whether the name was simply bound by another socket.
#ifndef MARLET_RPC_SESSION_START_H
#define MARLET_RPC_SESSION_START_H

#include <cstdint>
#include <string>

namespace rpc {

struct SessionStart {
    int32_t code = 0;        // 0, or the code trsubprocServer_startServer returns
    bool nameInUse = false;  // another socket holds the name; nothing was started
    int errorNumber = 0;     // errno of the socket or bind that failed; 0 when none did
    std::string socketName;  // printable, with '@' for the zero bytes
};

// What trsubprocServer_startServer does, except that a name in use is not
// logged: the caller may pass it over.  The socket is bound on the
// calling thread before the server thread starts, so a name that cannot
// be bound fails the start at once.
SessionStart startSession(void* trInstanceId, int32_t instance);

// The log line of a failed start.
void logStartFailure(const void* trInstanceId, int32_t instance, int32_t code);

}  // namespace rpc

#endif
