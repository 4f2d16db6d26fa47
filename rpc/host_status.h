// The fresh status a host call reports through, and the rule by which its
// outcome goes back to the RPC client: an error becomes thrift_koerr, a
// warning is dropped, and the details are released either way.
#ifndef MARLET_RPC_HOST_STATUS_H
#define MARLET_RPC_HOST_STATUS_H

#include "marlet/koerr_status.h"

namespace rpc {

class HostStatus {
public:
    HostStatus() noexcept;
    ~HostStatus();
    HostStatus(const HostStatus&) = delete;
    HostStatus& operator=(const HostStatus&) = delete;

    koerr_Status* get() noexcept { return &status_; }

    // Throws trsubproc::thrift_koerr {code, details or ""} when the host
    // reported an error; releases the details in every case.
    void forward();

private:
    void release() noexcept;

    koerr_Status status_;
};

}  // namespace rpc

#endif
