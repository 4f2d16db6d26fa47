// Loads libmarlet.so the way the host does and prints what the plug-in
// says of itself: name, interface version and parameter schema.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "plugin/kozeltr.h"

namespace {

template <typename Function>
Function lookup(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "libmarlet.so lacks %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : MARLET_LIBRARY_PATH;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto getName = lookup<decltype(&kozeltr_getName)>(library, "kozeltr_getName");
    auto getVersion = lookup<decltype(&kozeltr_getAPIVersion)>(library, "kozeltr_getAPIVersion");
    auto getSchema = lookup<decltype(&kozeltr_getParameterValidationData)>(
        library, "kozeltr_getParameterValidationData");
    auto defaultReallocate =
        lookup<koerr_ReallocateFunction>(library, "koerr_defaultReallocate");

    char name[15];
    std::printf("plug-in: %s\ninterface version: %d\n", getName(name), getVersion());

    koerr_Status status = {0, 0, defaultReallocate, nullptr};
    char* schema = nullptr;
    getSchema(realloc, &schema, &status);
    if (status.code < 0) {
        std::fprintf(stderr, "schema: status %d\n", status.code);
        return 1;
    }
    std::printf("parameter schema:\n%s\n", schema);
    std::free(schema);
    dlclose(library);
    return 0;
}
