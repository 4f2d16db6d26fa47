// The host's kozel_* functions as found in the process the library is
// loaded into.  A process may lack any of them (the PTP daemon defines
// none), so each is looked up by name instead of being linked.
#ifndef MARLET_RPC_HOST_FUNCTIONS_H
#define MARLET_RPC_HOST_FUNCTIONS_H

#include "marlet/host_api.h"

namespace rpc {

// A null member is a function the process does not define.
struct HostFunctions {
    kozel_adjustTime_t adjustTime;
    kozel_setTRQuality_t setTRQuality;
    kozel_updateMetaData_t updateMetaData;
    kozel_getSelectedTRMetaData_t getSelectedTRMetaData;
    kozel_getTRSelectionData_t getTRSelectionData;
};

// Looked up once, on first use.
const HostFunctions& hostFunctions();

// Records -52006 in status, with details naming the missing function.
void reportMissingHostFunction(koerr_Status* status, const char* name);

}  // namespace rpc

#endif
