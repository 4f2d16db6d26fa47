// Loading the plug-in.
#include "tools/reference_host/plugin_library.h"

#include <dlfcn.h>

namespace refhost {
namespace {

template <typename Function>
bool lookup(void* handle, const char* name, Function* function, std::string* error) {
    *function = reinterpret_cast<Function>(dlsym(handle, name));
    if (*function == nullptr) *error = std::string("the plug-in lacks ") + name;
    return *function != nullptr;
}

}  // namespace

bool PluginLibrary::load(const std::string& path, std::string* error) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = std::string("cannot load ") + path + ": " + dlerror();
        return false;
    }
    return lookup(handle, "kozeltr_getName", &getName, error) &&
           lookup(handle, "kozeltr_getAPIVersion", &getAPIVersion, error) &&
           lookup(handle, "kozeltr_getParameterValidationData", &getParameterValidationData,
                  error) &&
           lookup(handle, "kozeltr_initialize", &initialize, error) &&
           lookup(handle, "kozeltr_start", &start, error) &&
           lookup(handle, "kozeltr_stop", &stop, error) &&
           lookup(handle, "kozeltr_finalize", &finalize, error) &&
           lookup(handle, "koerr_defaultReallocate", &defaultReallocate, error);
}

void PluginLibrary::unload() {
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
}

void PluginLibrary::release(koerr_Status* status) {
    if (status->json != nullptr && status->reallocate != nullptr) status->reallocate(status, 0);
}

}  // namespace refhost
