// Helpers shared by the status record tests.
#include "tests/support/status/test_status.h"

#include <cstring>

namespace statustest {

bool RefusingAllocator::refuseGrowth = false;
int RefusingAllocator::growthRequests = 0;

bool RefusingAllocator::reallocate(koerr_Status* status, uint32_t newCapacity) {
    if (newCapacity != 0 && newCapacity > status->capacity) {
        ++growthRequests;
        if (refuseGrowth) return false;
    }
    return koerr_defaultReallocate(status, newCapacity);
}

bool hasSentinelLayout(const koerr_Status& status) {
    if (status.json == nullptr || status.capacity < 2) return false;
    size_t length = std::strlen(status.json);
    if (length + 2 > status.capacity) return false;
    for (size_t i = length + 1; i + 1 < status.capacity; ++i) {
        if (status.json[i] != '\0') return false;
    }
    return status.json[status.capacity - 1] == KOERR_JSON_SENTINEL;
}

}  // namespace statustest
