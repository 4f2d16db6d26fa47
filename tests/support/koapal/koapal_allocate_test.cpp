// Tests of koapal_allocate: exhaustion is recorded with its origin, and a
// record that already holds an error gets no block at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/koapal/koapal_errorinfo.h"

// The exhaustion case asks for more memory than exists; the sanitizers must
// then return null the way the system allocator does, instead of aborting.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(KoapalAllocate, ReturnsAUsableBlockAndLeavesTheRecordAlone) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    char* block = static_cast<char*>(koapal_allocate(64, &info));
    ASSERT_NE(block, nullptr);
    block[0] = 'a';
    block[63] = 'z';
    delete[] block;
    EXPECT_EQ(info.code, 0);
    EXPECT_STREQ(info.file, "");
}

TEST(KoapalAllocate, ARecordHoldingAnErrorGetsNothing) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    ASSERT_TRUE(koapal_recordError(&info, -52008, "marlet", "earlier.cpp", 5));
    // A size that would succeed: a block handed out here would also leak.
    EXPECT_EQ(koapal_allocate(64, &info), nullptr);
    EXPECT_EQ(info.code, -52008);
    EXPECT_STREQ(info.file, "earlier.cpp");
    EXPECT_EQ(info.line, 5);
}

TEST(KoapalAllocate, ExhaustionRecordsMemoryFullReplacingAWarning) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    info.code = 3;
    EXPECT_EQ(koapal_allocate(SIZE_MAX / 2, &info), nullptr);
    EXPECT_EQ(info.code, -52000);
    EXPECT_STREQ(info.component, "marlet");
    EXPECT_TRUE(endsWith(info.file, "support/koapal/koapal_allocate.cpp")) << info.file;
    EXPECT_EQ(info.line, 342);
}

}  // namespace
