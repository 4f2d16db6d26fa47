// The process-wide client mutex and the outcome of its creation, built
// when the library loads and destroyed when it unloads.
#include "support/koapal/quarks/synchronization/koapal_mutex.h"
#include "support/load_order.h"

tMutex clientMutex;
tErrorInfo clientMutexErrorInfo;

namespace {

class ClientMutexLifetime {
public:
    ClientMutexLifetime() {
        koapal_initErrorInfo(&clientMutexErrorInfo);
        koapal_createRecursiveMutex(&clientMutex, &clientMutexErrorInfo);
    }
    ~ClientMutexLifetime() { koapal_destroyMutex(&clientMutex); }
    ClientMutexLifetime(const ClientMutexLifetime&) = delete;
    ClientMutexLifetime& operator=(const ClientMutexLifetime&) = delete;
};

ClientMutexLifetime clientMutexLifetime MARLET_LOAD_ORDER(MARLET_INIT_CLIENT_MUTEX);

}  // namespace
