// The process-wide map of server sessions by TR instance ID.  Its lock is
// held only while the map itself is read or changed, never while a start
// or stop waits on a session's thread: that thread looks its own session
// up before it serves.
#ifndef MARLET_RPC_SERVER_MAP_H
#define MARLET_RPC_SERVER_MAP_H

#include <map>
#include <memory>

struct TRServerData;

namespace rpc {

// The session under the ID, or null.
std::shared_ptr<TRServerData> findSession(const void* trInstanceId);
// False when the ID already has a session; the map is then unchanged.
bool insertSession(const void* trInstanceId, const std::shared_ptr<TRServerData>& session);
// Removes the ID's entry when it still holds this session.
void eraseSession(const void* trInstanceId, const std::shared_ptr<TRServerData>& session);
bool hasSession(const void* trInstanceId);

// Keeps a session whose server did not stop for the rest of the process:
// its thread may still use it.
void retainForever(const std::shared_ptr<TRServerData>& session);

}  // namespace rpc

#endif
