// Unescaping raw JSON string text: escapes, UTF-8 output, surrogate pairs,
// malformed input and name comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "marlet/koerr_json.h"

namespace {

struct DecodeCase {
    const char* raw;
    const char* decoded;  // what is written before the NUL
    bool ok;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, WritesBytesAndReportsMalformedText) {
    const DecodeCase& c = GetParam();
    char out[64];
    std::memset(out, 'x', sizeof out);
    size_t length = std::strlen(c.raw);
    char* end = koerr_jsonDecode(c.raw, length, out);
    EXPECT_STREQ(out, c.decoded) << c.raw;
    if (c.ok) {
        ASSERT_NE(end, nullptr) << c.raw;
        EXPECT_EQ(end, out + std::strlen(c.decoded));
    } else {
        EXPECT_EQ(end, nullptr) << c.raw;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Decode,
    ::testing::Values(DecodeCase{"plain", "plain", true}, DecodeCase{"", "", true},
                      DecodeCase{"\\\"\\/\\\\", "\"/\\", true},
                      DecodeCase{"\\b\\f\\n\\r\\t", "\b\f\n\r\t", true},
                      DecodeCase{"\\u0041\\u004a", "AJ", true},
                      DecodeCase{"\\u00e9", "\xc3\xa9", true},
                      DecodeCase{"\\u20AC", "\xe2\x82\xac", true},
                      DecodeCase{"\\ud83d\\ude00", "\xf0\x9f\x98\x80", true},
                      DecodeCase{"a\\uD83D\\uDE00b",
                                 "a\xf0\x9f\x98\x80"
                                 "b",
                                 true},
                      DecodeCase{"\xc3\xa9", "\xc3\xa9", true}, DecodeCase{"ab\\", "ab", false},
                      DecodeCase{"a\\qb", "a", false}, DecodeCase{"\\u12", "", false},
                      DecodeCase{"\\u12zz", "", false}, DecodeCase{"x\\ud83d", "x", false},
                      DecodeCase{"\\ud83dA", "", false}, DecodeCase{"a\\u0000b", "a", false}));

TEST(Decode, StopsAtTheGivenLength) {
    char out[8];
    EXPECT_NE(koerr_jsonDecode("abc\\n", 2, out), nullptr);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(koerr_jsonDecode("\\u0041", 5, out), nullptr);
}

TEST(Decoder, DeliversPendingBytesLowestFirst) {
    koerr_JsonDecoder decoder;
    const char raw[] = "\\ud83d\\ude00";
    koerr_jsonDecoderInit(&decoder, raw, std::strlen(raw));
    EXPECT_EQ(koerr_jsonDecoderNext(&decoder), 0xF0);
    EXPECT_EQ(decoder.pending, 0x80989Fu);
    EXPECT_EQ(koerr_jsonDecoderNext(&decoder), 0x9F);
    EXPECT_EQ(koerr_jsonDecoderNext(&decoder), 0x98);
    EXPECT_EQ(koerr_jsonDecoderNext(&decoder), 0x80);
    EXPECT_NE(decoder.position, nullptr);
    EXPECT_EQ(koerr_jsonDecoderNext(&decoder), 0);
    EXPECT_EQ(decoder.position, nullptr);
}

TEST(KeyEquals, ComparesDecodedTextToTheEnd) {
    EXPECT_TRUE(koerr_jsonKeyEquals("a", "\\u0061", 6));
    EXPECT_TRUE(koerr_jsonKeyEquals("line", "line", 4));
    EXPECT_TRUE(koerr_jsonKeyEquals("", "", 0));
    EXPECT_TRUE(koerr_jsonKeyEquals("\xc3\xa9t\xc3\xa9", "\\u00e9t\\u00E9", 13));
    EXPECT_FALSE(koerr_jsonKeyEquals("lin", "line", 4));
    EXPECT_FALSE(koerr_jsonKeyEquals("line", "lin", 3));
    EXPECT_FALSE(koerr_jsonKeyEquals("a", "a\\q", 3));
    EXPECT_FALSE(koerr_jsonKeyEquals("a", "a\\u0000", 7));
    EXPECT_FALSE(koerr_jsonKeyEquals(nullptr, "a", 1));
}

}  // namespace
