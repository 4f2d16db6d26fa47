// The JSON scanner: value types, error kinds and positions, root end,
// member lookup, and reading strings and integers.
#include "marlet/koerr_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct ValueCase {
    const char* text;
    int32_t type;
    size_t consumed;     // characters up to the end of the value
    size_t startOffset;  // of token.start, for numbers and strings
    size_t length;       // for numbers and strings
    bool isFloat;
};

class ParseValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ParseValue, TypeExtentAndToken) {
    const ValueCase& c = GetParam();
    koerr_JsonToken token;
    char* end = koerr_jsonParseValue(c.text, &token);
    ASSERT_NE(end, nullptr) << c.text;
    EXPECT_EQ(token.type, c.type);
    EXPECT_EQ(end - c.text, static_cast<ptrdiff_t>(c.consumed));
    if (c.type == koerr_jsonNumber || c.type == koerr_jsonString) {
        EXPECT_EQ(token.start - c.text, static_cast<ptrdiff_t>(c.startOffset));
        EXPECT_EQ(token.length, c.length);
    }
    if (c.type == koerr_jsonNumber) {
        EXPECT_EQ(token.isFloat, c.isFloat);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseValue,
    ::testing::Values(ValueCase{" \t\r\n\"ab\\u00e9\\n\" ", koerr_jsonString, 16, 5, 10, false},
                      ValueCase{"\"\xc3\xa9\"", koerr_jsonString, 4, 1, 2, false},
                      ValueCase{"-12,", koerr_jsonNumber, 3, 0, 3, false},
                      ValueCase{"-", koerr_jsonNumber, 1, 0, 1, false},
                      ValueCase{"007", koerr_jsonNumber, 3, 0, 3, false},
                      ValueCase{"1.5e+3]", koerr_jsonNumber, 6, 0, 6, true},
                      ValueCase{"2.", koerr_jsonNumber, 2, 0, 2, true},
                      ValueCase{"3E7", koerr_jsonNumber, 3, 0, 3, true},
                      ValueCase{"null", koerr_jsonNull, 4, 0, 0, false},
                      ValueCase{"nullx", koerr_jsonNull, 4, 0, 0, false},
                      ValueCase{"{ \"a\" : [1, {\"b\":null}] , \"c\":\"d\" }x", koerr_jsonObject,
                                35, 0, 0, false},
                      ValueCase{"[ ]", koerr_jsonArray, 3, 0, 0, false},
                      ValueCase{"{}", koerr_jsonObject, 2, 0, 0, false}));

TEST(ParseValue, BooleansCarryTheirValue) {
    koerr_JsonToken token;
    const char* text = "true";
    EXPECT_EQ(koerr_jsonParseValue(text, &token), text + 4);
    EXPECT_EQ(token.type, koerr_jsonBoolean);
    EXPECT_NE(token.start, nullptr);
    text = "false";
    EXPECT_EQ(koerr_jsonParseValue(text, &token), text + 5);
    EXPECT_EQ(token.type, koerr_jsonBoolean);
    EXPECT_EQ(token.start, nullptr);
}

struct ErrorCase {
    const char* text;
    koerr_JsonError kind;
    size_t at;  // offset of the reported error
};

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, KindAndFurthestPosition) {
    const ErrorCase& c = GetParam();
    koerr_JsonToken token;
    EXPECT_EQ(koerr_jsonParseValue(c.text, &token), nullptr) << c.text;
    EXPECT_EQ(token.type, koerr_jsonInvalid);
    EXPECT_EQ(token.length, static_cast<size_t>(c.kind)) << c.text;
    EXPECT_EQ(token.start - c.text, static_cast<ptrdiff_t>(c.at)) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, ParseErrors,
                         ::testing::Values(ErrorCase{"  x", koerr_jsonBadString, 2},
                                           ErrorCase{"", koerr_jsonBadString, 0},
                                           ErrorCase{"\"abc", koerr_jsonBadString, 4},
                                           ErrorCase{"\"a\tb\"", koerr_jsonBadString, 2},
                                           ErrorCase{"{\"a\":1", koerr_jsonBadObject, 6},
                                           ErrorCase{"{\"a\":1 x}", koerr_jsonBadSeparator, 7},
                                           ErrorCase{"{\"a\" 1}", koerr_jsonMissingColon, 5},
                                           ErrorCase{"{a:1}", koerr_jsonBadString, 1},
                                           ErrorCase{"{\"a\":1, }", koerr_jsonTrailingComma, 8},
                                           ErrorCase{"[1,2", koerr_jsonBadArray, 4},
                                           ErrorCase{"[1;2]", koerr_jsonBadSeparator, 2},
                                           ErrorCase{"[1,]", koerr_jsonTrailingComma, 3},
                                           ErrorCase{"[1,\"x\\q\"]", koerr_jsonBadEscape, 6},
                                           ErrorCase{"\"\\u12g4\"", koerr_jsonBadEscape, 5},
                                           ErrorCase{"[{\"a\":[tru]}]", koerr_jsonBadString, 7},
                                           ErrorCase{"{\"a\":{\"b\":1,}}", koerr_jsonTrailingComma,
                                                     12}));

TEST(ParseErrors, NullTextIsKindOne) {
    koerr_JsonToken token;
    EXPECT_EQ(koerr_jsonParseValue(nullptr, &token), nullptr);
    EXPECT_EQ(token.type, koerr_jsonInvalid);
    EXPECT_EQ(token.start, nullptr);
    EXPECT_EQ(token.length, static_cast<size_t>(koerr_jsonNoText));
    EXPECT_EQ(koerr_jsonParseValue(nullptr, nullptr), nullptr);
}

TEST(ParseErrors, EscapedTabIsAcceptedWhereARawTabIsNot) {
    EXPECT_NE(koerr_jsonParseValue("\"a\\tb\"", nullptr), nullptr);
    EXPECT_EQ(koerr_jsonParseValue("\"a\tb\"", nullptr), nullptr);
}

TEST(RootEnd, ClosingBracketOfAStrictContainer) {
    const char* object = "{}";
    EXPECT_EQ(koerr_jsonRootEnd(object), object + 1);
    const char* array = "[1,[2]] trailing";
    EXPECT_EQ(koerr_jsonRootEnd(array), array + 6);
    for (const char* bad : {" {}", "\"text\"", "{\"a\":1,}", "12", "", "[1"}) {
        EXPECT_EQ(koerr_jsonRootEnd(bad), nullptr) << bad;
    }
    EXPECT_EQ(koerr_jsonRootEnd(nullptr), nullptr);
}

TEST(FindKey, TopLevelMembersOnly) {
    const char* text = "{\"b\":{\"a\":1},\"a\":2}";
    char* value = koerr_jsonFindKey(text, "a");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value, std::strchr(text, '2'));
    EXPECT_EQ(koerr_jsonGetInt(value, -1, nullptr), 2);
    EXPECT_EQ(koerr_jsonFindKey(text, "c"), nullptr);
}

TEST(FindKey, FirstMatchWhitespaceAndEscapedNames) {
    const char* text = " \n{ \"x\" : [1,2] , \"\\u0061\" :  \"first\", \"a\":\"second\"}";
    char* value = koerr_jsonFindKey(text, "a");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value, 7), "\"first\"");
    EXPECT_EQ(koerr_jsonFindKey(text, "x"), std::strchr(text, '['));
    EXPECT_EQ(koerr_jsonFindKey("\x01{\"a\":1}", "a"), nullptr);
    EXPECT_EQ(koerr_jsonFindKey("[\"a\"]", "a"), nullptr);
    EXPECT_EQ(koerr_jsonFindKey("{\"b\":tru,\"a\":1}", "a"), nullptr);
    EXPECT_EQ(koerr_jsonFindKey("{\"ab\":1}", "a"), nullptr);
    EXPECT_EQ(koerr_jsonFindKey("{\"a\":1}", "ab"), nullptr);
}

TEST(GetString, RawTextOrTheDefault) {
    const char* text = "{\"file\":\"a\\/b.cpp\",\"line\":32}";
    size_t length = 0;
    char* end = nullptr;
    char* raw = koerr_jsonGetString(koerr_jsonFindKey(text, "file"), "", &length, &end);
    EXPECT_EQ(std::string(raw, length), "a\\/b.cpp");
    EXPECT_EQ(end, std::strchr(text, ','));
    char decoded[32];
    EXPECT_NE(koerr_jsonDecode(raw, length, decoded), nullptr);
    EXPECT_STREQ(decoded, "a/b.cpp");

    raw = koerr_jsonGetString(koerr_jsonFindKey(text, "line"), "none", &length, &end);
    EXPECT_STREQ(raw, "none");
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(end, nullptr);
    raw = koerr_jsonGetString(koerr_jsonFindKey(text, "missing"), nullptr, &length, &end);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(length, 0u);
}

struct IntCase {
    const char* text;
    int expected;
    bool found;
};

class GetInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(GetInt, ReadsOrDefaults) {
    const IntCase& c = GetParam();
    char* end = reinterpret_cast<char*>(1);
    EXPECT_EQ(koerr_jsonGetInt(c.text, -99, &end), c.expected) << c.text;
    if (c.found) {
        EXPECT_NE(end, nullptr);
    } else {
        EXPECT_EQ(end, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, GetInt,
                         ::testing::Values(IntCase{"7.9", 7, true}, IntCase{"-7.9", -7, true},
                                           IntCase{"1e3", 1000, true}, IntCase{"010", 8, true},
                                           IntCase{" 42}", 42, true}, IntCase{"1.5e1", 15, true},
                                           IntCase{"1e30", 2147483647, true},
                                           IntCase{"-", -99, false}, IntCase{"\"12\"", -99, false},
                                           IntCase{"true", -99, false},
                                           IntCase{nullptr, -99, false}));

}  // namespace
