// Whether a session's socket name can be bound at this moment.  An
// abstract name has no owner and no permissions: any local user may bind
// it first, and the kernel then refuses it to everyone else.
#ifndef MARLET_RPC_SOCKET_NAME_PROBE_H
#define MARLET_RPC_SOCKET_NAME_PROBE_H

#include <string>

namespace rpc {

// Binds a socket of its own to the path field (the name padded to the
// whole field, as the session binds it) and releases it again.  0 when
// the bind succeeded, else the errno of the socket or the bind.
int socketNameBindError(const std::string& pathField);

}  // namespace rpc

#endif
