// Helpers shared by the status record tests: a record that frees itself
// and a reallocation callback that refuses to grow when told to.
#ifndef MARLET_TESTS_SUPPORT_STATUS_TEST_STATUS_H
#define MARLET_TESTS_SUPPORT_STATUS_TEST_STATUS_H

#include <string>

#include "marlet/koerr_status.h"

namespace statustest {

// A status record released at the end of the test's scope.
struct OwnedStatus {
    koerr_Status record = KOERR_STATUS_INIT;
    OwnedStatus() = default;
    explicit OwnedStatus(koerr_ReallocateFunction reallocate) { record.reallocate = reallocate; }
    OwnedStatus(const OwnedStatus&) = delete;
    OwnedStatus& operator=(const OwnedStatus&) = delete;
    ~OwnedStatus() {
        if (record.json != nullptr) record.reallocate(&record, 0);
    }
    koerr_Status* get() { return &record; }
    std::string text() const { return record.json != nullptr ? record.json : "<none>"; }
};

// A host-style callback: the default allocator, except that growth is
// refused while refuseGrowth is set.  Counts the growth requests.
struct RefusingAllocator {
    static bool refuseGrowth;
    static int growthRequests;
    static bool reallocate(koerr_Status* status, uint32_t newCapacity);
};

// True when the buffer is laid out as text, NUL, zero fill and a final 'J'.
bool hasSentinelLayout(const koerr_Status& status);

}  // namespace statustest

#endif
