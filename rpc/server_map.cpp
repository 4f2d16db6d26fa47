// The server map, built at load in its fixed place among the library's
// process-wide objects.
#include "rpc/server_map.h"

#include <vector>

#include "rpc/server_session.h"
#include "support/load_order.h"

namespace rpc {

std::map<const void*, std::shared_ptr<TRServerData>> serverMap
    MARLET_LOAD_ORDER(MARLET_INIT_SERVER_MAP);

void retainForever(const std::shared_ptr<TRServerData>& session) {
    // Never destroyed, so the sessions stay reachable up to the process's end.
    static auto* retained = new std::vector<std::shared_ptr<TRServerData>>();
    retained->push_back(session);
}

}  // namespace rpc
