// The status record: the code rule, the buffer layout and its allocator,
// storing, copying and merging details.
#include "marlet/koerr_status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/status/test_status.h"

namespace {

using statustest::OwnedStatus;
using statustest::RefusingAllocator;
using statustest::hasSentinelLayout;

struct CodeRuleCase {
    int32_t stored;
    int32_t incoming;
    bool replaced;
};

class CodeRule : public ::testing::TestWithParam<CodeRuleCase> {};

TEST_P(CodeRule, ReplacesOnlySuccessAndWarnings) {
    const CodeRuleCase& c = GetParam();
    OwnedStatus status;
    status.record.code = c.stored;
    EXPECT_EQ(koerr_setCode(status.get(), c.incoming), c.replaced);
    EXPECT_EQ(status.record.code, c.replaced ? c.incoming : c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodeRule,
    ::testing::Values(CodeRuleCase{0, 0, false}, CodeRuleCase{0, 5, true},
                      CodeRuleCase{0, koapalerr_memoryFull, true}, CodeRuleCase{5, 7, false},
                      CodeRuleCase{5, 0, false}, CodeRuleCase{5, koapalerr_resourceNotFound, true},
                      CodeRuleCase{koapalerr_memoryFull, koapalerr_osFault, false},
                      CodeRuleCase{koapalerr_memoryFull, 3, false},
                      CodeRuleCase{koapalerr_memoryFull, 0, false}));

TEST(SetCode, OnAFreshRecordAllocatesNothing) {
    OwnedStatus status;
    EXPECT_TRUE(koerr_setCode(status.get(), koapalerr_memoryFull));
    EXPECT_EQ(status.record.json, nullptr);
    EXPECT_EQ(status.record.capacity, 0u);
}

TEST(SetCode, ResetsTheDetailsOnlyWhenReplacing) {
    OwnedStatus status;
    status.record.code = 5;
    ASSERT_NE(koerr_setJson(status.get(), "{\"warning\":1}"), nullptr);
    EXPECT_FALSE(koerr_setCode(status.get(), 7));
    EXPECT_EQ(status.text(), "{\"warning\":1}");
    EXPECT_TRUE(koerr_setCode(status.get(), koapalerr_resourceNotFound));
    EXPECT_EQ(status.text(), "{}");
    ASSERT_NE(koerr_setJson(status.get(), "{\"first\":1}"), nullptr);
    EXPECT_FALSE(koerr_setCode(status.get(), koapalerr_osFault));
    EXPECT_EQ(status.record.code, koapalerr_resourceNotFound);
    EXPECT_EQ(status.text(), "{\"first\":1}");
}

TEST(JsonInit, LaysOutTextZeroFillAndSentinel) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    char* last = koerr_jsonInit(buffer, sizeof buffer, "{\"a\":1}");
    ASSERT_EQ(last, buffer + 6);
    EXPECT_EQ(*last, '}');
    EXPECT_STREQ(buffer, "{\"a\":1}");
    for (size_t i = 8; i < 15; ++i) EXPECT_EQ(buffer[i], '\0') << i;
    EXPECT_EQ(buffer[15], 'J');
}

TEST(JsonInit, NeedsRoomForNulAndSentinel) {
    char buffer[8];
    EXPECT_EQ(koerr_jsonInit(buffer, 7, "{\"a\":1}"), nullptr);
    EXPECT_EQ(koerr_jsonInit(buffer, 8, "{\"a\":1}"), nullptr);
    char wide[9];
    EXPECT_NE(koerr_jsonInit(wide, 9, "{\"a\":1}"), nullptr);
    EXPECT_EQ(wide[8], 'J');
    EXPECT_EQ(koerr_jsonInit(wide, 2, ""), wide);
    EXPECT_EQ(wide[1], 'J');
}

TEST(JsonInit, WithoutTextKeepsTheBuffersOwn) {
    char buffer[32] = "{}";
    std::memset(buffer + 3, 'x', sizeof buffer - 3);
    EXPECT_EQ(koerr_jsonInit(buffer, sizeof buffer, nullptr), buffer + 1);
    EXPECT_STREQ(buffer, "{}");
    EXPECT_EQ(buffer[30], '\0');
    EXPECT_EQ(buffer[31], 'J');
}

TEST(DefaultReallocate, FirstBufferIs512ThenPowersOfTwo) {
    OwnedStatus status;
    ASSERT_TRUE(koerr_defaultReallocate(status.get(), 4));
    EXPECT_EQ(status.record.capacity, 512u);
    EXPECT_EQ(status.text(), "{}");
    EXPECT_TRUE(hasSentinelLayout(status.record));

    ASSERT_NE(koerr_setJson(status.get(), "{\"kept\":true}"), nullptr);
    char* before = status.record.json;
    EXPECT_TRUE(koerr_defaultReallocate(status.get(), 512));
    EXPECT_EQ(status.record.json, before);
    ASSERT_TRUE(koerr_defaultReallocate(status.get(), 513));
    EXPECT_EQ(status.record.capacity, 1024u);
    EXPECT_EQ(status.text(), "{\"kept\":true}");
    EXPECT_TRUE(hasSentinelLayout(status.record));
    ASSERT_TRUE(koerr_defaultReallocate(status.get(), 4097));
    EXPECT_EQ(status.record.capacity, 8192u);
    EXPECT_TRUE(hasSentinelLayout(status.record));
}

TEST(DefaultReallocate, ZeroFreesAndSignBitFails) {
    OwnedStatus status;
    EXPECT_TRUE(koerr_defaultReallocate(status.get(), 0));
    EXPECT_EQ(status.record.json, nullptr);
    EXPECT_EQ(status.record.capacity, 0u);
    EXPECT_FALSE(koerr_defaultReallocate(status.get(), 0x80000000u));
    EXPECT_EQ(status.record.json, nullptr);
    ASSERT_TRUE(koerr_defaultReallocate(status.get(), 10));
    EXPECT_FALSE(koerr_defaultReallocate(status.get(), 0xFFFFFFF0u));
    EXPECT_EQ(status.record.capacity, 512u);
    EXPECT_TRUE(koerr_defaultReallocate(status.get(), 0));
    EXPECT_EQ(status.record.json, nullptr);
    EXPECT_EQ(status.record.capacity, 0u);
}

TEST(SetJson, StoresVerbatimAndReturnsTheLastCharacter) {
    OwnedStatus status;
    char* last = koerr_setJson(status.get(), nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, '}');
    EXPECT_EQ(status.text(), "{}");
    EXPECT_EQ(status.record.capacity, 512u);

    last = koerr_setJson(status.get(), "not json at all");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, 'l');
    EXPECT_EQ(status.text(), "not json at all");
    EXPECT_TRUE(hasSentinelLayout(status.record));
    EXPECT_EQ(koerr_setJson(status.get(), ""), status.record.json);
    EXPECT_EQ(status.text(), "");

    std::string longText(600, 'a');
    ASSERT_NE(koerr_setJson(status.get(), longText.c_str()), nullptr);
    EXPECT_EQ(status.record.capacity, 1024u);
    EXPECT_EQ(status.text(), longText);
}

TEST(SetJson, RefusedGrowthKeepsTheOldText) {
    OwnedStatus status(RefusingAllocator::reallocate);
    ASSERT_NE(koerr_setJson(status.get(), "{\"old\":1}"), nullptr);
    RefusingAllocator::refuseGrowth = true;
    EXPECT_EQ(koerr_setJson(status.get(), std::string(600, 'a').c_str()), nullptr);
    RefusingAllocator::refuseGrowth = false;
    EXPECT_EQ(status.text(), "{\"old\":1}");
    EXPECT_EQ(status.record.capacity, 512u);
}

TEST(Copy, TakesTextAndCodeWithoutTheRule) {
    OwnedStatus source;
    OwnedStatus destination;
    source.record.code = koapalerr_osFault;
    ASSERT_NE(koerr_setJson(source.get(), "{\"from\":\"source\"}"), nullptr);
    destination.record.code = koapalerr_memoryFull;
    EXPECT_TRUE(koerr_copy(destination.get(), source.get()));
    EXPECT_EQ(destination.record.code, koapalerr_osFault);
    EXPECT_EQ(destination.text(), "{\"from\":\"source\"}");
    EXPECT_NE(destination.record.json, source.record.json);

    OwnedStatus empty;
    EXPECT_TRUE(koerr_copy(destination.get(), empty.get()));
    EXPECT_EQ(destination.record.code, 0);
    EXPECT_EQ(destination.record.json, nullptr);
}

TEST(Copy, FailingToStoreTheTextKeepsTheCode) {
    OwnedStatus source;
    source.record.code = koapalerr_osFault;
    ASSERT_NE(koerr_setJson(source.get(), "{}"), nullptr);
    OwnedStatus destination(RefusingAllocator::reallocate);
    destination.record.code = 4;
    RefusingAllocator::refuseGrowth = true;
    EXPECT_FALSE(koerr_copy(destination.get(), source.get()));
    RefusingAllocator::refuseGrowth = false;
    EXPECT_EQ(destination.record.code, 4);
}

TEST(Merge, FirstErrorAndItsDetailsWin) {
    OwnedStatus first;
    first.record.code = koapalerr_resourceNotFound;
    ASSERT_NE(koerr_setJson(first.get(), "{\"first\":1}"), nullptr);
    OwnedStatus second;
    second.record.code = koapalerr_osFault;
    ASSERT_NE(koerr_setJson(second.get(), "{\"second\":2}"), nullptr);

    OwnedStatus destination;
    bool detailsOk = false;
    EXPECT_TRUE(koerr_merge(destination.get(), first.get(), &detailsOk));
    EXPECT_TRUE(detailsOk);
    EXPECT_FALSE(koerr_merge(destination.get(), second.get(), &detailsOk));
    EXPECT_TRUE(detailsOk);
    EXPECT_EQ(destination.record.code, koapalerr_resourceNotFound);
    EXPECT_EQ(destination.text(), "{\"first\":1}");
    EXPECT_EQ(first.text(), "{\"first\":1}");
}

TEST(Merge, DetailsThatCannotBeStoredAreReported) {
    OwnedStatus source;
    source.record.code = koapalerr_osFault;
    ASSERT_NE(koerr_setJson(source.get(), "{\"why\":\"x\"}"), nullptr);
    OwnedStatus destination(RefusingAllocator::reallocate);
    bool detailsOk = true;
    RefusingAllocator::refuseGrowth = true;
    EXPECT_TRUE(koerr_merge(destination.get(), source.get(), &detailsOk));
    RefusingAllocator::refuseGrowth = false;
    EXPECT_FALSE(detailsOk);
    EXPECT_EQ(destination.record.code, koapalerr_osFault);
    EXPECT_EQ(destination.record.json, nullptr);
}

TEST(MergeMove, SameCallbackHandsTheBufferOver) {
    OwnedStatus source;
    source.record.code = koapalerr_osFault;
    ASSERT_NE(koerr_setJson(source.get(), "{\"moved\":true}"), nullptr);
    char* buffer = source.record.json;
    OwnedStatus destination;
    destination.record.code = 2;
    ASSERT_NE(koerr_setJson(destination.get(), "{\"warning\":2}"), nullptr);

    bool detailsOk = false;
    EXPECT_TRUE(koerr_mergeMove(destination.get(), source.get(), &detailsOk));
    EXPECT_TRUE(detailsOk);
    EXPECT_EQ(destination.record.code, koapalerr_osFault);
    EXPECT_EQ(destination.record.json, buffer);
    EXPECT_EQ(destination.record.capacity, 512u);
    EXPECT_EQ(destination.text(), "{\"moved\":true}");
    EXPECT_EQ(source.record.json, nullptr);
    EXPECT_EQ(source.record.capacity, 0u);
    EXPECT_EQ(source.record.code, koapalerr_osFault);
}

TEST(MergeMove, DifferentCallbacksCopyTheText) {
    OwnedStatus source(RefusingAllocator::reallocate);
    source.record.code = koapalerr_osFault;
    ASSERT_NE(koerr_setJson(source.get(), "{\"copied\":true}"), nullptr);
    OwnedStatus destination;
    EXPECT_TRUE(koerr_mergeMove(destination.get(), source.get(), nullptr));
    EXPECT_EQ(destination.text(), "{\"copied\":true}");
    EXPECT_NE(destination.record.json, source.record.json);
    EXPECT_EQ(source.text(), "{\"copied\":true}");

    OwnedStatus bare(RefusingAllocator::reallocate);
    bare.record.code = koapalerr_memoryFull;
    OwnedStatus other;
    EXPECT_TRUE(koerr_mergeMove(other.get(), bare.get(), nullptr));
    EXPECT_EQ(other.text(), "{}");
}

TEST(MergeMove, NotReplacingLeavesBothRecords) {
    OwnedStatus source;
    source.record.code = koapalerr_osFault;
    ASSERT_NE(koerr_setJson(source.get(), "{\"second\":2}"), nullptr);
    OwnedStatus destination;
    destination.record.code = koapalerr_memoryFull;
    EXPECT_FALSE(koerr_mergeMove(destination.get(), source.get(), nullptr));
    EXPECT_EQ(destination.record.json, nullptr);
    EXPECT_EQ(source.text(), "{\"second\":2}");
}

}  // namespace
