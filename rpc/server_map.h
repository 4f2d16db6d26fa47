// The process-wide map of server sessions by TR instance ID.  It has no
// lock: the host never starts and stops sessions at the same time.
#ifndef MARLET_RPC_SERVER_MAP_H
#define MARLET_RPC_SERVER_MAP_H

#include <map>
#include <memory>

struct TRServerData;

namespace rpc {

extern std::map<const void*, std::shared_ptr<TRServerData>> serverMap;

// Keeps a session whose server did not stop for the rest of the process:
// its thread may still use it.
void retainForever(const std::shared_ptr<TRServerData>& session);

}  // namespace rpc

#endif
