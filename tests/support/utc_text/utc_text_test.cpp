// The text form of wall times: UTC, nanoseconds always nine digits, times
// before 1970 counted back from it.
#include "support/utc_text/utc_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(UtcText, IsUtcWithNanoseconds) {
    const struct {
        int64_t nanosecondsSinceEpoch;
        const char* expected;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000000000Z"},
        {1, "1970-01-01T00:00:00.000000001Z"},
        {-1, "1969-12-31T23:59:59.999999999Z"},
        {951782400000000000, "2000-02-29T00:00:00.000000000Z"},
        {1'700'000'000'123'456'789LL, "2023-11-14T22:13:20.123456789Z"},
        {1714564807123456789, "2024-05-01T12:00:07.123456789Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timetext::utcText(c.nanosecondsSinceEpoch), c.expected)
            << c.nanosecondsSinceEpoch;
    }
}

}  // namespace
