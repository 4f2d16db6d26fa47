// Tests of the trace classes: the console destination's operations and the
// process-wide trace object built at load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/koapal/koapal_console_destination.h"
#include "support/koapal/koapal_default_trace.h"
#include "tests/support/koapal/output_capture.h"

namespace {

struct DescribeCase {
    size_t size;
    const char* text;
};

TEST(KoapalConsoleDestination, DescribeTruncatesAndReportsTheSizeNeeded) {
    // One case a line: clang-format would pack the rows into columns.
    // clang-format off
    const DescribeCase cases[] = {
        {10, " --destin"},
        {1, ""},
        {19, " --destination apa"},
        {20, " --destination apal"},
        {64, " --destination apal"},
    };
    // clang-format on
    tConsoleTraceDestination destination;
    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        size_t needed = 0;
        destination.describe(buffer, c.size, &needed);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(needed, 20u);
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer";
    }
}

TEST(KoapalConsoleDestination, DescribeWithoutRoomWritesNothing) {
    tConsoleTraceDestination destination;
    char buffer[4] = {'x', 'x', 'x', 'x'};
    size_t needed = 0;
    destination.describe(buffer, 0, &needed);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(needed, 20u);
    needed = 0;
    destination.describe(nullptr, 10, &needed);
    EXPECT_EQ(needed, 20u);
    destination.describe(buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, " --");
}

TEST(KoapalConsoleDestination, NamesItselfAndIsAlwaysAvailable) {
    tConsoleTraceDestination destination;
    EXPECT_STREQ(destination.name(), "kosdbg_printf");
    EXPECT_TRUE(destination.isAvailable());
}

using KoapalConsoleOutput = OutputCapture;

TEST_F(KoapalConsoleOutput, WritesTextAndTextOfGivenLength) {
    tConsoleTraceDestination destination;
    iTraceDestination& self = destination.write("100% plain");
    EXPECT_EQ(&self, &destination);
    destination.write("abcdef", 3).write("xyz", 0).write("short", 40);
    // The length is a limit, not a width: no padding.
    EXPECT_EQ(written(), (std::vector<std::string>{"100% plain", "abc", "", "short"}));
}

TEST(KoapalDefaultTrace, IsBoundToTheConsoleWithItsInitialSettings) {
    EXPECT_EQ(koapal_defaultTrace.destination(), &koapal_defaultTraceDestination);
    const uint8_t expected[tTrace::switchCount] = {1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
    for (size_t i = 0; i < tTrace::switchCount; ++i) {
        EXPECT_EQ(koapal_defaultTrace.setting(i), expected[i]) << "switch " << i;
    }
    EXPECT_EQ(koapal_defaultTrace.lineLimit(), 50u);
    EXPECT_EQ(koapal_defaultTrace.linesWritten(), 0u);
    EXPECT_EQ(koapal_defaultTrace.mutex().created, 0);
    EXPECT_EQ(koapal_defaultTrace.pendingLength(), 0u);
    EXPECT_STREQ(koapal_defaultTraceDestination.name(), "kosdbg_printf");
}

}  // namespace
