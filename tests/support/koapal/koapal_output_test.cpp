// Tests of the output hooks, koapal_printf's 512-byte limit and
// koapal_formatUnsigned's notation for each base.
#include "support/koapal/koapal_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/common/child_process.h"
#include "tests/support/koapal/output_capture.h"

namespace {

struct FormatCase {
    unsigned long long value;
    unsigned base;
    const char* text;
};

TEST(KoapalFormatUnsigned, WritesEachBaseInItsNotation) {
    const FormatCase cases[] = {
        {255, 16, "0xFF"},
        {255, 10, "255"},
        {255, 8, "8#377"},
        {10, 2, "2#1010"},
        {0, 10, "0"},
        {0, 16, "0x0"},
        {35, 36, "36#Z"},
        {18446744073709551615ull, 10, "18446744073709551615"},
        {18446744073709551615ull, 16, "0xFFFFFFFFFFFFFFFF"},
        {18446744073709551615ull, 2,
         "2#1111111111111111111111111111111111111111111111111111111111111111"},
        // No digits exist for these bases: nothing but the zero byte.
        {5, 0, ""},
        {5, 1, ""},
        {5, 37, ""},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " in base " + std::to_string(c.base));
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        char* end = koapal_formatUnsigned(buffer, c.value, c.base);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(end, buffer + std::strlen(c.text));
        EXPECT_EQ(*end, '\0');
    }
}

MARLET_CHILD_ROLE(koapalPrintsToStandardError) {
    std::fclose(stdout);
    koapal_printf("koapal says %d", 42);
    return 0;
}

TEST(KoapalOutputHooks, StartAsVsnprintfWritingToStandardError) {
    EXPECT_EQ(koapal_formatHook, &vsnprintf);
    // Standard output is closed in the child: the text can only come from
    // standard error.
    testsupport::ChildResult child = testsupport::runChildRole("koapalPrintsToStandardError");
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_EQ(child.output, "koapal says 42");
}

using KoapalPrintf = OutputCapture;

TEST_F(KoapalPrintf, FormatsAndWritesOnce) {
    koapal_printf("%s=%d", "answer", 42);
    ASSERT_EQ(written().size(), 1u);
    EXPECT_EQ(written()[0], "answer=42");
}

TEST_F(KoapalPrintf, CutsOutputAt511Characters) {
    const std::string longText(600, 'q');
    koapal_printf("<%s>", longText.c_str());
    ASSERT_EQ(written().size(), 1u);
    EXPECT_EQ(written()[0], "<" + std::string(510, 'q'));
}

int formatNothing(char*, size_t, const char*, va_list) { return -1; }

TEST_F(KoapalPrintf, AFailingFormatHookWritesAnEmptyText) {
    koapal_FormatFunction saved = koapal_formatHook;
    koapal_formatHook = formatNothing;
    koapal_printf("%s", "lost");
    koapal_formatHook = saved;
    ASSERT_EQ(written().size(), 1u);
    EXPECT_EQ(written()[0], "");
}

}  // namespace
