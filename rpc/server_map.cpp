// The server map and its lock, built at load in their fixed place among the
// library's process-wide objects.
#include "rpc/server_map.h"

#include <mutex>
#include <vector>

#include "rpc/server_session.h"
#include "support/load_order.h"

namespace rpc {
namespace {

struct ServerMap {
    std::mutex lock;
    std::map<const void*, std::shared_ptr<TRServerData>> sessions;
};

ServerMap serverMap MARLET_LOAD_ORDER(MARLET_INIT_SERVER_MAP);

}  // namespace

std::shared_ptr<TRServerData> findSession(const void* trInstanceId) {
    std::lock_guard<std::mutex> guard(serverMap.lock);
    auto found = serverMap.sessions.find(trInstanceId);
    return found == serverMap.sessions.end() ? nullptr : found->second;
}

bool insertSession(const void* trInstanceId, const std::shared_ptr<TRServerData>& session) {
    std::lock_guard<std::mutex> guard(serverMap.lock);
    return serverMap.sessions.emplace(trInstanceId, session).second;
}

void eraseSession(const void* trInstanceId, const std::shared_ptr<TRServerData>& session) {
    std::shared_ptr<TRServerData> removed;  // destroyed after the lock is given up
    std::lock_guard<std::mutex> guard(serverMap.lock);
    auto found = serverMap.sessions.find(trInstanceId);
    if (found == serverMap.sessions.end() || found->second != session) return;
    removed = std::move(found->second);
    serverMap.sessions.erase(found);
}

bool hasSession(const void* trInstanceId) { return findSession(trInstanceId) != nullptr; }

void retainForever(const std::shared_ptr<TRServerData>& session) {
    // Never destroyed, so the sessions stay reachable up to the process's end.
    static auto* retained = new std::vector<std::shared_ptr<TRServerData>>();
    static std::mutex retainedLock;
    std::lock_guard<std::mutex> guard(retainedLock);
    retained->push_back(session);
}

}  // namespace rpc
