// Looks the host's functions up in the whole process (RTLD_DEFAULT), so that
// libmarlet.so has no undefined references to them and loads, also with
// LD_BIND_NOW=1, into a process that does not define them.
#include "rpc/host_functions.h"

#include <dlfcn.h>

#include "marlet/koerr_details.h"

namespace rpc {
namespace {

template <typename Function>
Function lookUp(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

HostFunctions lookUpAll() {
    HostFunctions functions;
    functions.adjustTime = lookUp<kozel_adjustTime_t>("kozel_adjustTime");
    functions.setTRQuality = lookUp<kozel_setTRQuality_t>("kozel_setTRQuality");
    functions.updateMetaData = lookUp<kozel_updateMetaData_t>("kozel_updateMetaData");
    functions.getSelectedTRMetaData =
        lookUp<kozel_getSelectedTRMetaData_t>("kozel_getSelectedTRMetaData");
    functions.getTRSelectionData = lookUp<kozel_getTRSelectionData_t>("kozel_getTRSelectionData");
    // A failed lookup leaves a message; nobody asks for it.
    dlerror();
    return functions;
}

const koerr_Origin missingFunction = {__FILE__, __LINE__, "marlet", "koapalerr_resourceNotFound"};

}  // namespace

const HostFunctions& hostFunctions() {
    static const HostFunctions functions = lookUpAll();
    return functions;
}

void reportMissingHostFunction(koerr_Status* status, const char* name) {
    if (!koerr_setError(status, koapalerr_resourceNotFound, &missingFunction, nullptr)) return;
    koerr_GrowHandler grow = {koerr_growAt, status};
    char* position = koerr_reserve(status, 2);
    position = koerr_jsonAddObject(position, "internal_error", &grow);
    position = koerr_jsonAddString(position, "api", "dlsym", &grow);
    position = koerr_jsonAddString(position, "symbol", name, &grow);
    position = koerr_jsonAddString(position, "string", "host function not found", &grow);
    koerr_jsonLeaveObject(position);
}

}  // namespace rpc
