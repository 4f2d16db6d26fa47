// The error details writer: the details of a fresh error, the comma rule,
// growth of the buffer and what happens when the buffer cannot grow.
#include "marlet/koerr_details.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/status/test_status.h"

namespace {

using statustest::OwnedStatus;
using statustest::RefusingAllocator;
using statustest::hasSentinelLayout;

const koerr_Origin memoryFullHere = {__FILE__, 32, "marlet", "koapalerr_memoryFull"};

TEST(SetError, FreshRecordGetsExactlyTheFourMembers) {
    OwnedStatus status;
    bool detailsOk = false;
    EXPECT_TRUE(koerr_setError(status.get(), koapalerr_memoryFull, &memoryFullHere, &detailsOk));
    EXPECT_TRUE(detailsOk);
    EXPECT_EQ(status.record.code, koapalerr_memoryFull);
    EXPECT_EQ(status.record.capacity, 512u);
    EXPECT_EQ(status.text(),
              std::string("{\"error_constant\":\"koapalerr_memoryFull\",\"file\":\"") + __FILE__ +
                  "\",\"line\":32,\"component\":\"marlet\"}");
    EXPECT_TRUE(hasSentinelLayout(status.record));
}

TEST(SetError, OriginWithoutComponentLeavesItOut) {
    const koerr_Origin noComponent = {"a/b.cpp", -7, nullptr, "koapalerr_osFault"};
    OwnedStatus status;
    status.record.code = 9;
    ASSERT_NE(koerr_setJson(status.get(), "{\"warning\":9}"), nullptr);
    EXPECT_TRUE(koerr_setError(status.get(), koapalerr_osFault, &noComponent, nullptr));
    EXPECT_EQ(status.text(),
              "{\"error_constant\":\"koapalerr_osFault\",\"file\":\"a/b.cpp\",\"line\":-7}");
}

TEST(SetError, AnEarlierErrorKeepsCodeAndDetails) {
    OwnedStatus status;
    ASSERT_TRUE(koerr_setError(status.get(), koapalerr_resourceNotFound, &memoryFullHere, nullptr));
    std::string before = status.text();
    bool detailsOk = false;
    const koerr_Origin other = {"other.cpp", 1, "marlet", "koapalerr_osFault"};
    EXPECT_FALSE(koerr_setError(status.get(), koapalerr_osFault, &other, &detailsOk));
    EXPECT_TRUE(detailsOk);
    EXPECT_EQ(status.record.code, koapalerr_resourceNotFound);
    EXPECT_EQ(status.text(), before);
}

TEST(SetError, NoBufferAtAllStillSetsTheCode) {
    OwnedStatus status(RefusingAllocator::reallocate);
    RefusingAllocator::refuseGrowth = true;
    bool detailsOk = true;
    EXPECT_TRUE(koerr_setError(status.get(), koapalerr_memoryFull, &memoryFullHere, &detailsOk));
    RefusingAllocator::refuseGrowth = false;
    EXPECT_FALSE(detailsOk);
    EXPECT_EQ(status.record.code, koapalerr_memoryFull);
    EXPECT_EQ(status.record.json, nullptr);
}

struct CommaCase {
    const char* text;
    size_t at;  // index of the write position
    const char* key;
    const char* expected;
    char after;  // character just after the written member
};

class CommaRule : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaRule, CommaOnlyAfterAnEarlierMember) {
    const CommaCase& c = GetParam();
    char buffer[64];
    ASSERT_NE(koerr_jsonInit(buffer, sizeof buffer, c.text), nullptr);
    char* end = koerr_jsonPutString(buffer + c.at, c.key, "v");
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(*end, c.after);
    EXPECT_EQ(buffer[sizeof buffer - 1], 'J');
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommaRule,
    ::testing::Values(CommaCase{"{}", 1, "k", "{\"k\":\"v\"}", '}'},
                      CommaCase{"{ \t\r\n}", 5, "k", "{ \t\r\n\"k\":\"v\"}", '}'},
                      CommaCase{"{\"a\":1}", 6, "k", "{\"a\":1,\"k\":\"v\"}", '}'},
                      CommaCase{"{\"a\":{} }", 8, "k", "{\"a\":{} ,\"k\":\"v\"}", '}'},
                      CommaCase{"[]", 1, nullptr, "[\"v\"]", ']'},
                      CommaCase{"[1 ]", 3, nullptr, "[1 ,\"v\"]", ']'},
                      CommaCase{"[{}]", 2, nullptr, "[{\"v\"}]", '}'},
                      CommaCase{"{\"a\":1,\"b\":2}", 6, "k", "{\"a\":1,\"k\":\"v\",\"b\":2}", ','},
                      CommaCase{"{}", 2, "k", "{}\"k\":\"v\"", '\0'}));

struct EscapeCase {
    const char* value;
    const char* written;
};

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

// The buffer is sized so that the member fills the room exactly: the
// escaped length and the written bytes must agree.
TEST_P(Escaping, WritesTheTableAndFillsTheRoomExactly) {
    const EscapeCase& c = GetParam();
    std::string expected = std::string("[\"") + c.written + "\"]";
    std::vector<char> exact(expected.size() + 2);
    ASSERT_NE(koerr_jsonInit(exact.data(), exact.size(), "[]"), nullptr);
    ASSERT_NE(koerr_jsonPutString(exact.data() + 1, nullptr, c.value), nullptr);
    EXPECT_EQ(std::string(exact.data()), expected);
    EXPECT_EQ(exact.back(), 'J');

    std::vector<char> short_(expected.size() + 1);
    ASSERT_NE(koerr_jsonInit(short_.data(), short_.size(), "[]"), nullptr);
    std::vector<char> before = short_;
    EXPECT_EQ(koerr_jsonPutString(short_.data() + 1, nullptr, c.value), nullptr);
    EXPECT_EQ(short_, before);
}

INSTANTIATE_TEST_SUITE_P(Table, Escaping,
                         ::testing::Values(EscapeCase{"\b", "\\b"}, EscapeCase{"\t", "\\t"},
                                           EscapeCase{"\n", "\\n"}, EscapeCase{"\f", "\\f"},
                                           EscapeCase{"\r", "\\r"}, EscapeCase{"\"", "\\\""},
                                           EscapeCase{"\\", "\\\\"}, EscapeCase{"\x01", "\\u0001"},
                                           EscapeCase{"a\x0b", "a\\u000b"},
                                           EscapeCase{"\x1f", "\\u001f"},
                                           EscapeCase{"\x7f", "\\u007f"}, EscapeCase{"/", "/"},
                                           EscapeCase{"\xc3\xa9\xff", "\xc3\xa9\xff"},
                                           EscapeCase{"", ""}, EscapeCase{" ~", " ~"}));

TEST(Writers, KeysAreEscapedToo) {
    char buffer[64];
    ASSERT_NE(koerr_jsonInit(buffer, sizeof buffer, "{}"), nullptr);
    ASSERT_NE(koerr_jsonPutString(buffer + 1, "a\"b\x02", "x"), nullptr);
    EXPECT_STREQ(buffer, "{\"a\\\"b\\u0002\":\"x\"}");
}

TEST(Writers, ChainOfNumbersAndANestedObject) {
    OwnedStatus status;
    ASSERT_NE(koerr_setJson(status.get(), "{}"), nullptr);
    koerr_GrowHandler handler = {koerr_growAt, status.get()};
    char* p = koerr_reserve(status.get(), 2);
    ASSERT_NE(p, nullptr);
    p = koerr_jsonAddInt(p, "i", -2147483647 - 1, &handler);
    p = koerr_jsonPutUInt(p, "u", 4294967295u);
    p = koerr_jsonAddULong(p, "l", 18446744073709551615ul, &handler);
    p = koerr_jsonAddObject(p, "internal_error", &handler);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, '}');
    p = koerr_jsonAddString(p, "inner", "x", &handler);
    p = koerr_jsonAddObject(p, "empty", &handler);
    p = koerr_jsonLeaveObject(p);
    p = koerr_jsonLeaveObject(p);
    p = koerr_addString(status.get(), p, "after", "y");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, '}');
    EXPECT_EQ(status.text(),
              "{\"i\":-2147483648,\"u\":4294967295,\"l\":18446744073709551615,"
              "\"internal_error\":{\"inner\":\"x\",\"empty\":{}},\"after\":\"y\"}");
}

TEST(Growth, DoublesFrom512AndKeepsEveryMember) {
    OwnedStatus status;
    ASSERT_TRUE(koerr_setError(status.get(), koapalerr_osFault, &memoryFullHere, nullptr));
    char* p = koerr_reserve(status.get(), 2);
    std::set<uint32_t> capacities = {status.record.capacity};
    const int members = 200;
    for (int i = 0; i < members; ++i) {
        std::string key = "member" + std::to_string(i);
        p = koerr_addString(status.get(), p, key.c_str(), "some value text");
        ASSERT_NE(p, nullptr) << i;
        capacities.insert(status.record.capacity);
        ASSERT_TRUE(hasSentinelLayout(status.record)) << i;
    }
    EXPECT_EQ(capacities, (std::set<uint32_t>{512, 1024, 2048, 4096, 8192}));

    cJSON* root = cJSON_Parse(status.record.json);
    ASSERT_NE(root, nullptr) << status.text();
    EXPECT_EQ(cJSON_GetArraySize(root), 4 + members);
    EXPECT_EQ(cJSON_GetObjectItem(root, "line")->valueint, 32);
    EXPECT_STREQ(cJSON_GetObjectItem(root, "member199")->valuestring, "some value text");
    cJSON_Delete(root);
}

TEST(Growth, RefusedGrowthStopsTheWholeChain) {
    OwnedStatus status(RefusingAllocator::reallocate);
    ASSERT_TRUE(koerr_setError(status.get(), koapalerr_osFault, &memoryFullHere, nullptr));
    koerr_GrowHandler handler = {koerr_growAt, status.get()};
    char* p = koerr_reserve(status.get(), 2);
    p = koerr_addString(status.get(), p, "fits", "yes");
    ASSERT_NE(p, nullptr);
    const std::string before = status.text();
    char* buffer = status.record.json;

    RefusingAllocator::refuseGrowth = true;
    RefusingAllocator::growthRequests = 0;
    p = koerr_addString(status.get(), p, "big", std::string(600, 'x').c_str());
    EXPECT_EQ(p, nullptr);
    p = koerr_jsonAddInt(p, "n", 1, &handler);
    p = koerr_jsonAddObject(p, "o", &handler);
    p = koerr_jsonAddString(p, "s", "t", &handler);
    p = koerr_jsonLeaveObject(p);
    p = koerr_addOrigin(status.get(), p, &memoryFullHere);
    RefusingAllocator::refuseGrowth = false;

    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(RefusingAllocator::growthRequests, 1);
    EXPECT_EQ(status.record.code, koapalerr_osFault);
    EXPECT_EQ(status.record.json, buffer);
    EXPECT_EQ(status.record.capacity, 512u);
    EXPECT_EQ(status.text(), before);
    EXPECT_TRUE(hasSentinelLayout(status.record));
}

TEST(Growth, SetErrorReportsDetailsThatDidNotFit) {
    OwnedStatus status(RefusingAllocator::reallocate);
    const std::string longFile(700, 'f');
    const koerr_Origin longOrigin = {longFile.c_str(), 5, "marlet", "koapalerr_osFault"};
    ASSERT_NE(koerr_setJson(status.get(), nullptr), nullptr);
    RefusingAllocator::refuseGrowth = true;
    bool detailsOk = true;
    EXPECT_TRUE(koerr_setError(status.get(), koapalerr_osFault, &longOrigin, &detailsOk));
    RefusingAllocator::refuseGrowth = false;
    EXPECT_FALSE(detailsOk);
    EXPECT_EQ(status.record.code, koapalerr_osFault);
    EXPECT_EQ(status.text(), "{\"error_constant\":\"koapalerr_osFault\"}");
}

TEST(Reserve, DetailsThatAreNoContainerTakeNothing) {
    for (const char* text : {"not json", "\"a string\"", " {}", "{\"a\":1,}", "{\"a\":1"}) {
        OwnedStatus status;
        ASSERT_NE(koerr_setJson(status.get(), text), nullptr);
        EXPECT_EQ(koerr_reserve(status.get(), 2), nullptr) << text;
        EXPECT_EQ(koerr_addString(status.get(), koerr_reserve(status.get(), 2), "k", "v"), nullptr);
        EXPECT_EQ(status.text(), text);
    }
}

TEST(Reserve, GrowsToTheRequestAndRefusesTheLimit) {
    OwnedStatus status(RefusingAllocator::reallocate);
    RefusingAllocator::growthRequests = 0;
    EXPECT_EQ(koerr_reserve(status.get(), 2147483646u), nullptr);
    EXPECT_EQ(RefusingAllocator::growthRequests, 0);
    EXPECT_EQ(status.record.json, nullptr);

    char* end = koerr_reserve(status.get(), 600);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end, status.record.json + 1);
    EXPECT_EQ(status.record.capacity, 1024u);
    EXPECT_EQ(status.text(), "{}");
}

TEST(Grow, KeepsThePositionsOffset) {
    OwnedStatus status;
    ASSERT_NE(koerr_setJson(status.get(), "[1,2,3]"), nullptr);
    char* position = status.record.json + 3;
    char* moved = koerr_grow(status.get(), position);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(status.record.capacity, 1024u);
    EXPECT_EQ(moved - status.record.json, 3);
    EXPECT_EQ(*moved, '2');
}

}  // namespace
