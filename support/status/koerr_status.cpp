// The status record's own operations: the code rule, storing, copying and
// merging details, and the default buffer allocator.
#include "marlet/koerr_status.h"

#include <cstdlib>
#include <cstring>

namespace {

// The longest text a buffer can hold: its capacity (text, NUL and 'J') must
// stay a non-negative int32 for hosts that keep capacities signed.
const size_t longestText = 2147483645u;
const uint32_t firstCapacity = 512;
const uint32_t signBit = 0x80000000u;

uint32_t defaultCapacityFor(uint32_t requested) {
    if (requested <= firstCapacity) return firstCapacity;
    uint32_t size = firstCapacity;
    while (size < requested) size <<= 1;
    return size;
}

bool replacesCode(int32_t stored, int32_t incoming) {
    if (stored == 0) return incoming != 0;
    return stored > 0 && incoming < 0;
}

void releaseDetails(koerr_Status* status) {
    if (status->json != nullptr) status->reallocate(status, 0);
}

}  // namespace

extern "C" char* koerr_jsonInit(char* buffer, uint32_t size, const char* text) {
    if (buffer == nullptr) return nullptr;
    const char* source = text != nullptr ? text : buffer;
    size_t length = std::strlen(source);
    if (length + 1 >= size) return nullptr;
    std::memmove(buffer, source, length + 1);
    std::memset(buffer + length + 1, 0, size - length - 2);
    buffer[size - 1] = KOERR_JSON_SENTINEL;
    return length == 0 ? buffer : buffer + length - 1;
}

extern "C" bool koerr_defaultReallocate(koerr_Status* status, uint32_t newCapacity) {
    if (status == nullptr) return false;
    if (newCapacity == 0) {
        std::free(status->json);
        status->json = nullptr;
        status->capacity = 0;
        return true;
    }
    if (newCapacity <= status->capacity) return true;
    if ((newCapacity & signBit) != 0) return false;
    uint32_t size = defaultCapacityFor(newCapacity);
    char* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) return false;
    if (koerr_jsonInit(block, size, status->json != nullptr ? status->json : "{}") == nullptr) {
        std::free(block);
        return false;
    }
    std::free(status->json);
    status->json = block;
    status->capacity = size;
    return true;
}

extern "C" bool koerr_setCode(koerr_Status* status, int32_t code) {
    if (status == nullptr || !replacesCode(status->code, code)) return false;
    status->code = code;
    // Details belong to the code they explain; a new code starts them afresh.
    if (status->json != nullptr) koerr_setJson(status, nullptr);
    return true;
}

extern "C" char* koerr_setJson(koerr_Status* status, const char* text) {
    if (status == nullptr) return nullptr;
    const char* stored = text != nullptr ? text : "{}";
    size_t length = std::strlen(stored);
    if (length > longestText) return nullptr;
    uint32_t needed = static_cast<uint32_t>(length + 2);
    if (status->capacity < needed && !status->reallocate(status, needed)) return nullptr;
    if (status->json == nullptr) return nullptr;
    return koerr_jsonInit(status->json, status->capacity, stored);
}

extern "C" bool koerr_copy(koerr_Status* destination, const koerr_Status* source) {
    if (destination == nullptr || source == nullptr) return false;
    if (source->capacity == 0) {
        releaseDetails(destination);
    } else if (koerr_setJson(destination, source->json) == nullptr) {
        return false;
    }
    destination->code = source->code;
    return true;
}

extern "C" bool koerr_merge(koerr_Status* destination, const koerr_Status* source,
                            bool* detailsOk) {
    if (detailsOk != nullptr) *detailsOk = true;
    if (destination == nullptr || source == nullptr) return false;
    bool replaced = koerr_setCode(destination, source->code);
    if (replaced && source->json != nullptr &&
        koerr_setJson(destination, source->json) == nullptr && detailsOk != nullptr) {
        *detailsOk = false;
    }
    return replaced;
}

extern "C" bool koerr_mergeMove(koerr_Status* destination, koerr_Status* source, bool* detailsOk) {
    if (detailsOk != nullptr) *detailsOk = true;
    if (destination == nullptr || source == nullptr) return false;
    bool replaced = koerr_setCode(destination, source->code);
    if (!replaced) return false;
    if (destination->reallocate == source->reallocate) {
        // One allocator behind both records: the buffer changes hands as is.
        releaseDetails(destination);
        destination->capacity = source->capacity;
        destination->json = source->json;
        source->capacity = 0;
        source->json = nullptr;
    } else if (koerr_setJson(destination, source->json) == nullptr && detailsOk != nullptr) {
        *detailsOk = false;
    }
    return replaced;
}
