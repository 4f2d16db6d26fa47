// Helpers shared by the standard-directory tests: a status that frees
// itself, details with their build-specific texts elided, a switch that
// makes one chosen allocation fail, and private temporary directories.
#ifndef MARLET_TESTS_SUPPORT_KOSYSQ_TEST_SUPPORT_H
#define MARLET_TESTS_SUPPORT_KOSYSQ_TEST_SUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "marlet/koerr_status.h"
#include "tests/common/temporary_directory.h"

namespace kosysqtest {

// The 19 standard directories and their defaults, in the table's order,
// written out independently of the code under test.
const std::vector<std::pair<std::string, std::string>>& expectedDirectoryDefaults();

struct OwnedStatus {
    koerr_Status record = KOERR_STATUS_INIT;
    OwnedStatus() = default;
    explicit OwnedStatus(int32_t code) { record.code = code; }
    OwnedStatus(const OwnedStatus&) = delete;
    OwnedStatus& operator=(const OwnedStatus&) = delete;
    ~OwnedStatus() {
        if (record.json != nullptr) record.reallocate(&record, 0);
    }
    koerr_Status* get() { return &record; }
    int32_t code() const { return record.code; }
    std::string text() const { return record.json != nullptr ? record.json : "<none>"; }
};

// The value of a top-level string member, unescaped ("<absent>" if none).
std::string memberText(const char* json, const char* key);

// The details with the values of the named string members replaced by
// "...", for comparing details whose source path or message text depend on
// the build and the C library.
std::string elided(const char* json, const char* firstKey, const char* secondKey = nullptr);

// While alive, allocation request number failingRequest (counted from 0)
// of the containers' allocator fails; every other request is served.
class FailingAllocation {
public:
    explicit FailingAllocation(int failingRequest);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // Requests seen so far, served or not.
    static int requests();
    static constexpr int never = -1;
};

using TemporaryDirectory = testsupport::TemporaryDirectory;

}  // namespace kosysqtest

#endif
