// Growth rules of the status-aware containers, and what an allocation
// failure leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/kosysq/byte_buffer.h"
#include "support/kosysq/status_array.h"
#include "support/kosysq/status_string.h"
#include "tests/support/kosysq/kosysq_test_support.h"

namespace {

using kosysq::Array;
using kosysq::ByteBuffer;
using kosysq::String;
using kosysqtest::FailingAllocation;
using kosysqtest::OwnedStatus;

// Runs the containers through growth, refusal and recovery, with one status record handed to every
// call so that a later check sees any error an earlier call stored. The capacity checks pin the
// growth rule through its visible results. Where a failure is wanted, a FailingAllocation lives in
// an inner block around that single call, so the setup before it and the checks after it run with
// normal allocation. What the failure left in the status then goes through expectMemoryFull.
const char memoryFullDetails[] =
    "{\"error_constant\":\"koapalerr_memoryFull\",\"file\":\"...\",\"line\":32,"
    "\"component\":\"marlet\"}";

// The file value differs between builds, so it is elided before the exact comparison and only
// searched for "allocator" afterwards. The line number is not elided, so moving the reporting line
// in the allocator changes the expected text.
void expectMemoryFull(const OwnedStatus& status) {
    EXPECT_EQ(status.code(), koapalerr_memoryFull);
    EXPECT_EQ(kosysqtest::elided(status.record.json, "file"), memoryFullDetails);
    std::string file = kosysqtest::memberText(status.record.json, "file");
    EXPECT_NE(file.find("allocator"), std::string::npos) << file;
}

// Capacities count characters without the terminating NUL. From 127, a request for 128 compares
// with 127 + 63 = 190 and the larger wins; from 190, half again is only 285, so a request for 1000
// is taken as it is.
TEST(StatusString, ReservationGrowsToTheLargestOfRequestMinimumAndHalfAgain) {
    OwnedStatus status;
    String text;
    EXPECT_STREQ(text.c_str(), "");
    // Even an empty reservation allocates, so the text is NUL-terminated.
    ASSERT_TRUE(text.reserve(0, status.get()));
    EXPECT_EQ(text.capacity(), 127u);
    ASSERT_TRUE(text.reserve(127, status.get()));
    EXPECT_EQ(text.capacity(), 127u);
    ASSERT_TRUE(text.reserve(128, status.get()));
    EXPECT_EQ(text.capacity(), 190u);
    ASSERT_TRUE(text.reserve(1000, status.get()));
    EXPECT_EQ(text.capacity(), 1000u);
    EXPECT_EQ(status.code(), 0);
}

TEST(StatusString, AssignCopiesAndComparesByteForByte) {
    OwnedStatus status;
    String text;
    // 300 characters exceed the 127 minimum, so this assignment has to grow, and the later "bin"
    // must end the text early in a buffer still full of old characters.
    std::string longText(300, 'x');
    ASSERT_TRUE(text.assign(longText.c_str(), status.get()));
    EXPECT_EQ(text.length(), 300u);
    EXPECT_EQ(std::string(text.c_str()), longText);
    ASSERT_TRUE(text.assign("bin", status.get()));
    EXPECT_STREQ(text.c_str(), "bin");
    EXPECT_TRUE(text.equals("bin"));
    EXPECT_FALSE(text.equals("Bin"));
    // "bin" is a prefix of "bindir", so a comparison that stopped at the shorter length would
    // wrongly succeed here.
    EXPECT_FALSE(text.equals("bindir"));
    String other;
    ASSERT_TRUE(other.assign(text, status.get()));
    EXPECT_TRUE(other.equals(text));
}

TEST(StatusString, FailedGrowthKeepsTheOldTextAndReportsMemoryFull) {
    OwnedStatus status;
    String text;
    ASSERT_TRUE(text.assign("kept", status.get()));
    // "kept" got the minimum capacity of 127, so 500 characters need a new block, and that is
    // request 0 under the gate.
    std::string longText(500, 'y');
    {
        FailingAllocation failFirst(0);
        EXPECT_FALSE(text.assign(longText.c_str(), status.get()));
    }
    EXPECT_STREQ(text.c_str(), "kept");
    EXPECT_EQ(text.capacity(), 127u);
    expectMemoryFull(status);
}

TEST(StatusString, FailedFirstAllocationLeavesAnEmptyText) {
    OwnedStatus status;
    String text;
    {
        FailingAllocation failFirst(0);
        EXPECT_FALSE(text.assign("x", status.get()));
    }
    // With capacity 0 there is no block to point into, yet c_str() must still give a readable
    // empty string.
    EXPECT_STREQ(text.c_str(), "");
    EXPECT_EQ(text.capacity(), 0u);
    expectMemoryFull(status);
}

TEST(StatusContainers, AnErrorStatusStopsEveryOperationWithoutAllocating) {
    OwnedStatus status(koapalerr_osFault);
    String text;
    Array<String> texts;
    ByteBuffer bytes;
    // Here the gate refuses nothing and only counts. It is installed after the containers are
    // built, so the count covers just the three calls below.
    FailingAllocation counter(FailingAllocation::never);
    EXPECT_FALSE(text.assign("x", status.get()));
    EXPECT_FALSE(texts.append(String(), status.get()));
    EXPECT_FALSE(bytes.resize(4, status.get()));
    EXPECT_EQ(FailingAllocation::requests(), 0);
    EXPECT_EQ(texts.size(), 0u);
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_EQ(status.code(), koapalerr_osFault);
    EXPECT_EQ(status.record.json, nullptr);
}

// Positive codes are warnings: the operation runs, and its success must not reset the stored 7 to
// 0.
TEST(StatusContainers, AWarningDoesNotStopThem) {
    OwnedStatus status(7);
    String text;
    EXPECT_TRUE(text.assign("x", status.get()));
    EXPECT_EQ(status.code(), 7);
}

TEST(StatusArray, GrowsToAtLeastEightThenByHalf) {
    OwnedStatus status;
    Array<String> texts;
    // Entry i is the capacity after i + 1 appends. The ninth element grows 8 to 8 + 4 = 12, and
    // the thirteenth grows 12 to 12 + 6 = 18.
    const size_t expected[] = {8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 18};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        String item;
        ASSERT_TRUE(item.assign(std::to_string(i).c_str(), status.get()));
        ASSERT_TRUE(texts.append(std::move(item), status.get()));
        EXPECT_EQ(texts.capacity(), expected[i]) << "after " << i + 1 << " elements";
    }
    // Moving into the larger block keeps every element.
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_STREQ(texts[i].c_str(), std::to_string(i).c_str());
    ASSERT_TRUE(texts.reserve(100, status.get()));
    EXPECT_EQ(texts.capacity(), 100u);
}

TEST(StatusArray, FailedGrowthKeepsTheElementsItHeld) {
    OwnedStatus status;
    Array<String> texts;
    // Eight elements fill the smallest block exactly, so the next append cannot avoid an
    // allocation.
    for (int i = 0; i < 8; ++i) {
        String item;
        ASSERT_TRUE(item.assign("entry", status.get()));
        ASSERT_TRUE(texts.append(std::move(item), status.get()));
    }
    String ninth;
    // Assigned before the gate is installed; otherwise this text's own allocation would be request
    // 0 and the append would never be reached.
    ASSERT_TRUE(ninth.assign("ninth", status.get()));
    {
        FailingAllocation failFirst(0);
        EXPECT_FALSE(texts.append(std::move(ninth), status.get()));
    }
    EXPECT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts.capacity(), 8u);
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_STREQ(texts[i].c_str(), "entry");
    // The element that could not be stored still belongs to the caller.
    EXPECT_STREQ(ninth.c_str(), "ninth");
    expectMemoryFull(status);
}

TEST(ByteBuffer, ExtendsWithZeroBytesAndShortensInPlace) {
    OwnedStatus status;
    ByteBuffer bytes;
    ASSERT_TRUE(bytes.resize(3, status.get()));
    EXPECT_EQ(bytes.capacity(), 8u);
    std::memset(bytes.data(), 'a', 3);
    // Shortening keeps the block of 8, so the next resize to 5 allocates nothing and has to clear
    // the stale 'a' bytes itself.
    ASSERT_TRUE(bytes.resize(1, status.get()));
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes.capacity(), 8u);
    // Bytes beyond the shortened end come back as zero, not as old content.
    ASSERT_TRUE(bytes.resize(5, status.get()));
    // The explicit length matters: built from the literal alone, the string would end at its first
    // NUL.
    EXPECT_EQ(std::string(bytes.data(), 5), std::string("a\0\0\0\0", 5));
    ASSERT_TRUE(bytes.resize(9, status.get()));
    // 9 bytes no longer fit in 8, which grows by half to 12; for 40, half again gives only 18, so
    // the request decides.
    EXPECT_EQ(bytes.capacity(), 12u);
    ASSERT_TRUE(bytes.resize(40, status.get()));
    EXPECT_EQ(bytes.capacity(), 40u);
    EXPECT_EQ(std::string(bytes.data(), 40), std::string("a") + std::string(39, '\0'));
}

TEST(ByteBuffer, FailedGrowthKeepsContentAndSize) {
    OwnedStatus status;
    ByteBuffer bytes;
    ASSERT_TRUE(bytes.resize(4, status.get()));
    std::memcpy(bytes.data(), "abcd", 4);
    {
        FailingAllocation failFirst(0);
        EXPECT_FALSE(bytes.resize(100, status.get()));
    }
    EXPECT_EQ(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.data(), 4), "abcd");
    expectMemoryFull(status);
}

}  // namespace
