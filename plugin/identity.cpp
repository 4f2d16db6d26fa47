// What the plug-in tells the host before any instance exists: its name,
// the interface version it implements, and its configuration schema.
#include <cstring>

#include "marlet/kozeltr.h"
#include "plugin/parameter_schema.h"

namespace {
const char pluginName[] = "IEEE 1588-2008";
const int32_t pluginApiVersion = 2;
}  // namespace

extern "C" char* kozeltr_getName(char* destination) {
    std::memcpy(destination, pluginName, sizeof(pluginName));
    return destination;
}

extern "C" int32_t kozeltr_getAPIVersion(void) { return pluginApiVersion; }

extern "C" void kozeltr_getParameterValidationData(kozeltr_ReallocFunction reallocFunction,
                                                   char** buffer, koerr_Status* status) {
    if (status->code < 0) return;
    *buffer = static_cast<char*>(reallocFunction(*buffer, plugin::parameterSchemaLength + 1));
    if (*buffer == nullptr) {
        koerr_setCode(status, koapalerr_memoryFull);
        return;
    }
    std::memcpy(*buffer, plugin::parameterSchema, plugin::parameterSchemaLength + 1);
}
