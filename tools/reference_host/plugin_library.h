// libmarlet.so as the host sees it: loaded with dlopen, its entry points
// looked up by name.
#ifndef MARLET_TOOLS_REFERENCE_HOST_PLUGIN_LIBRARY_H
#define MARLET_TOOLS_REFERENCE_HOST_PLUGIN_LIBRARY_H

#include <string>

#include "marlet/kozeltr.h"

namespace refhost {

struct PluginLibrary {
    void* handle = nullptr;
    decltype(&kozeltr_getName) getName = nullptr;
    decltype(&kozeltr_getAPIVersion) getAPIVersion = nullptr;
    decltype(&kozeltr_getParameterValidationData) getParameterValidationData = nullptr;
    decltype(&kozeltr_initialize) initialize = nullptr;
    decltype(&kozeltr_start) start = nullptr;
    decltype(&kozeltr_stop) stop = nullptr;
    decltype(&kozeltr_finalize) finalize = nullptr;
    koerr_ReallocateFunction defaultReallocate = nullptr;

    // False with a message when the library or one of its names is missing.
    bool load(const std::string& path, std::string* error);
    void unload();

    koerr_Status freshStatus() const { return {0, 0, defaultReallocate, nullptr}; }
    static void release(koerr_Status* status);
};

}  // namespace refhost

#endif
