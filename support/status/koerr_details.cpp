// Error details of a status record: setting an error with its origin, and
// appending members to the details while growing the record's buffer
// through its own reallocation callback.
#include "marlet/koerr_details.h"

#include "marlet/koerr_json.h"

namespace {

const uint32_t largestExtra = 2147483645u;

koerr_GrowHandler growHandlerFor(koerr_Status* status) { return {koerr_growAt, status}; }

}  // namespace

extern "C" char* koerr_reserve(koerr_Status* status, uint32_t extra) {
    if (status == nullptr || extra > largestExtra) return nullptr;
    if (status->capacity < extra + 2 && !status->reallocate(status, extra + 2)) return nullptr;
    if (status->json == nullptr) return nullptr;
    return koerr_jsonRootEnd(status->json);
}

extern "C" char* koerr_grow(koerr_Status* status, char* position) {
    if (status == nullptr || position == nullptr || status->json == nullptr) return nullptr;
    size_t offset = static_cast<size_t>(position - status->json);
    uint32_t before = status->capacity;
    // Unsigned on purpose: a capacity below 2 wraps past the limit and fails.
    uint32_t extra = 2u * before - 4u;
    if (koerr_reserve(status, extra) == nullptr) return nullptr;
    // A callback that reports success without growing would make the
    // writers retry forever.
    if (status->capacity <= before) return nullptr;
    return status->json + offset;
}

extern "C" char* koerr_growAt(char* position, void* status) {
    return koerr_grow(static_cast<koerr_Status*>(status), position);
}

extern "C" char* koerr_addString(koerr_Status* status, char* position, const char* key,
                                 const char* value) {
    koerr_GrowHandler handler = growHandlerFor(status);
    return koerr_jsonAddString(position, key, value, &handler);
}

extern "C" char* koerr_addOrigin(koerr_Status* status, char* position, const koerr_Origin* origin) {
    if (position == nullptr || origin == nullptr) return nullptr;
    koerr_GrowHandler handler = growHandlerFor(status);
    position = koerr_addString(status, position, "file", origin->file);
    position = koerr_jsonAddInt(position, "line", origin->line, &handler);
    if (origin->component != nullptr) {
        position = koerr_addString(status, position, "component", origin->component);
    }
    return position;
}

extern "C" bool koerr_setError(koerr_Status* status, int32_t code, const koerr_Origin* origin,
                               bool* detailsOk) {
    if (detailsOk != nullptr) *detailsOk = true;
    if (!koerr_setCode(status, code)) return false;
    char* position = koerr_setJson(status, nullptr);
    if (origin != nullptr) {
        position = koerr_addString(status, position, "error_constant", origin->errorConstant);
        position = koerr_addOrigin(status, position, origin);
    } else {
        position = nullptr;
    }
    if (position == nullptr && detailsOk != nullptr) *detailsOk = false;
    return true;
}
