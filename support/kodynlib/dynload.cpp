// Dynamic loading over the system loader, reporting a failed load or symbol
// lookup in a status record with what was asked for and what the loader said.
#include "support/kodynlib/dynload.h"

#include <dlfcn.h>

#include "marlet/koerr_details.h"

namespace {

constexpr int32_t loadFailureLine = 65;
constexpr int32_t symbolFailureLine = 140;
const koerr_Origin loadFailure = {__FILE__, loadFailureLine, "marlet",
                                  "koapalerr_invalidParameter"};
const koerr_Origin symbolFailure = {__FILE__, symbolFailureLine, "marlet",
                                    "koapalerr_invalidParameter"};

// What the loader wants to be asked again; taken right after the failing
// call, before anything else can touch the loader's message.
const char* loaderMessage() {
    const char* message = dlerror();
    return message != nullptr ? message : "";
}

// Appends {"debug": debug, key: value} as "kodynlib_debug", then the
// loader's message as "internal_error".  A write that finds no room ends the
// chain; the code is set either way.
void addFailureDetails(koerr_Status* status, const char* debug, const char* key, const char* value,
                       const char* message) {
    koerr_GrowHandler grow = {koerr_growAt, status};
    char* position = koerr_reserve(status, 2);
    position = koerr_jsonAddObject(position, "kodynlib_debug", &grow);
    position = koerr_jsonAddString(position, "debug", debug, &grow);
    position = koerr_jsonAddString(position, key, value, &grow);
    position = koerr_jsonLeaveObject(position);
    position = koerr_jsonAddObject(position, "internal_error", &grow);
    position = koerr_jsonAddString(position, "api", "dlerror", &grow);
    position = koerr_jsonAddString(position, "string", message, &grow);
    koerr_jsonLeaveObject(position);
}

void reportFailure(koerr_Status* status, const koerr_Origin* origin, const char* debug,
                   const char* key, const char* value) {
    const char* message = loaderMessage();
    if (koerr_setError(status, koapalerr_invalidParameter, origin, nullptr)) {
        addFailureDetails(status, debug, key, value, message);
    }
    // Leaves nothing stale for a later dlerror() on this thread.
    dlerror();
}

}  // namespace

void* kodynlib_load(const char* path, int flags, koerr_Status* status) {
    if (status->code < 0) return nullptr;
    void* handle = dlopen(path, flags);
    if (handle == nullptr) {
        reportFailure(status, &loadFailure, "failed to kodynlib_load library", "path", path);
    }
    return handle;
}

void* kodynlib_symbol(void* handle, const char* name, koerr_Status* status) {
    if (status->code < 0) return nullptr;
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        reportFailure(status, &symbolFailure, "failed to get symbol", "kodynlib_symbol", name);
    }
    return address;
}

void kodynlib_close(void* handle) {
    // The loader does not accept a null handle; a failed load leaves one.
    if (handle != nullptr) dlclose(handle);
}
