// Turns a host call's status into the RPC method's outcome.
#include "rpc/host_status.h"

#include <string>

#include "rpc/gen-cpp/trsubproc_types.h"

namespace rpc {

HostStatus::HostStatus() noexcept : status_ KOERR_STATUS_INIT {}

HostStatus::~HostStatus() { release(); }

void HostStatus::release() noexcept {
    if (status_.json != nullptr) status_.reallocate(&status_, 0);
}

void HostStatus::forward() {
    if (status_.code >= 0) {
        release();
        return;
    }
    trsubproc::thrift_koerr error;
    error.__set_code(status_.code);
    error.__set_json(status_.json != nullptr ? std::string(status_.json) : std::string());
    release();
    throw error;
}

}  // namespace rpc
