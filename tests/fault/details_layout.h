// The layout every status buffer must keep (text, its NUL, zero bytes, 'J'
// as the last byte) and the shape the details writer promises (one JSON
// object or array that ends at the text's last character).  Plain checks,
// shared by the fault-injection tests and the fuzz targets.
#ifndef MARLET_TESTS_FAULT_DETAILS_LAYOUT_H
#define MARLET_TESTS_FAULT_DETAILS_LAYOUT_H

#include <cstring>

#include "marlet/koerr_json.h"
#include "marlet/koerr_status.h"

namespace faultinject {

inline bool allZero(const char* bytes, std::size_t count) {
    static const char zeros[4096] = {};
    while (count > 0) {
        std::size_t chunk = count < sizeof zeros ? count : sizeof zeros;
        if (std::memcmp(bytes, zeros, chunk) != 0) return false;
        bytes += chunk;
        count -= chunk;
    }
    return true;
}

inline bool detailsLayoutHolds(const koerr_Status& status) {
    if (status.json == nullptr) return status.capacity == 0;
    if (status.capacity < 2) return false;
    const char* buffer = status.json;
    std::size_t length = strnlen(buffer, status.capacity);
    if (length + 2 > status.capacity) return false;
    return allZero(buffer + length + 1, status.capacity - length - 2) &&
           buffer[status.capacity - 1] == KOERR_JSON_SENTINEL;
}

// True when the text is exactly one complete JSON object or array.
inline bool detailsAreOneContainer(const char* text) {
    if (text == nullptr) return false;
    const char* end = koerr_jsonRootEnd(text);
    return end != nullptr && end == text + std::strlen(text) - 1;
}

}  // namespace faultinject

#endif
