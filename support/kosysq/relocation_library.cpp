// Loading the optional relocation library for the one pass that relocates
// the standard directories.
#include "support/kosysq/relocation_library.h"

#include <dlfcn.h>

#include "support/kodynlib/dynload.h"

namespace kosysq {

const char relocationLibraryName[] = "libkorelocations.so.0";
const char relocationFunctionName[] = "get_relocated_dir";

void buildDirectoryTable(DirectoryTable& table, koerr_Status* construction) {
    table.appendDefaults(construction);

    // Most installations have no relocation library: whatever the loader
    // reports here is dropped with this status.
    koerr_Status loading = KOERR_STATUS_INIT;
    void* library = kodynlib_load(relocationLibraryName, RTLD_NOW | RTLD_GLOBAL, &loading);
    void* function = kodynlib_symbol(library, relocationFunctionName, &loading);
    if (library != nullptr && function != nullptr) {
        table.setRelocateFunction(reinterpret_cast<RelocateFunction>(function));
        table.relocateDefaults(construction);
        // The library is closed below; nothing may call into it later.
        table.setRelocateFunction(nullptr);
    }
    if (library != nullptr) kodynlib_close(library);
    if (loading.json != nullptr) loading.reallocate(&loading, 0);
}

}  // namespace kosysq
