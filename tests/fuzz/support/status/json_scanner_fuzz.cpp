// Fuzz target for the JSON scanner: value parsing, root end, member lookup,
// string and integer reading, and decoding, on arbitrary text.  Besides
// memory safety it checks that the operations agree with each other and
// never point outside the text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "marlet/koerr_json.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct Text {
    const char* begin;
    const char* end;  // the terminating NUL
    bool contains(const char* p) const { return p >= begin && p <= end; }
};

void checkParsedValue(const Text& text) {
    koerr_JsonToken token;
    std::memset(&token, 0xA5, sizeof token);
    char* after = koerr_jsonParseValue(text.begin, &token);
    if (after == nullptr) {
        FUZZ_CHECK(token.type == koerr_jsonInvalid);
        FUZZ_CHECK(token.length >= koerr_jsonBadString && token.length <= koerr_jsonTrailingComma);
        FUZZ_CHECK(text.contains(token.start));
        return;
    }
    FUZZ_CHECK(text.contains(after) && after > text.begin);
    FUZZ_CHECK(token.type >= koerr_jsonNull && token.type <= koerr_jsonObject);
    if (token.type == koerr_jsonString || token.type == koerr_jsonNumber) {
        FUZZ_CHECK(text.contains(token.start) && token.start + token.length <= after);
    }
    // The root end is the last character of the same container.
    bool opensContainer = text.begin[0] == '{' || text.begin[0] == '[';
    char* rootEnd = koerr_jsonRootEnd(text.begin);
    if (opensContainer) {
        FUZZ_CHECK(rootEnd != nullptr && rootEnd + 1 == after);
        FUZZ_CHECK(*rootEnd == (text.begin[0] == '{' ? '}' : ']'));
    }
}

void checkRootEnd(const Text& text) {
    char* rootEnd = koerr_jsonRootEnd(text.begin);
    if (rootEnd == nullptr) return;
    FUZZ_CHECK(text.begin[0] == '{' || text.begin[0] == '[');
    FUZZ_CHECK(text.contains(rootEnd) && rootEnd < text.end);
    FUZZ_CHECK(*rootEnd == (text.begin[0] == '{' ? '}' : ']'));
    koerr_JsonToken token;
    FUZZ_CHECK(koerr_jsonParseValue(text.begin, &token) == rootEnd + 1);
}

// Decodes a raw string into a buffer of exactly raw length + 1 bytes: the
// decoded text is never longer than its escaped form.
std::unique_ptr<char[]> decode(const char* raw, size_t length, bool* ok) {
    std::unique_ptr<char[]> out(new char[length + 1]);
    char* nul = koerr_jsonDecode(raw, length, out.get());
    *ok = nul != nullptr;
    if (nul != nullptr) {
        FUZZ_CHECK(nul >= out.get() && nul <= out.get() + length && *nul == 0);
        // A successful decode ends at its only NUL, and the key comparison
        // agrees with it.
        FUZZ_CHECK(std::strlen(out.get()) == static_cast<size_t>(nul - out.get()));
        FUZZ_CHECK(koerr_jsonKeyEquals(out.get(), raw, length));
    }
    return out;
}

void checkMember(const Text& text, const char* name) {
    char* value = koerr_jsonFindKey(text.begin, name);
    if (value == nullptr) return;
    // The value itself is not validated: it may even be the text's end.
    FUZZ_CHECK(text.contains(value));
    size_t length = 0;
    char* end = nullptr;
    char* raw = koerr_jsonGetString(value, "", &length, &end);
    FUZZ_CHECK(raw != nullptr);
    if (end != nullptr) {
        FUZZ_CHECK(raw == value + 1 && raw + length < end && text.contains(end));
        bool ok = false;
        decode(raw, length, &ok);
    } else {
        FUZZ_CHECK(length == 0);
    }
    char* numberEnd = nullptr;
    koerr_jsonGetInt(value, -1, &numberEnd);
    FUZZ_CHECK(numberEnd == nullptr || (text.contains(numberEnd) && numberEnd > value));
}

// The name of the first member of a valid object finds that member.
void checkFirstMemberIsFound(const Text& text) {
    if (text.begin[0] != '{' || koerr_jsonRootEnd(text.begin) == nullptr) return;
    const char* p = text.begin + 1;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (*p != '"') return;
    koerr_JsonToken name;
    if (koerr_jsonParseValue(p, &name) == nullptr || name.type != koerr_jsonString) return;
    bool ok = false;
    std::unique_ptr<char[]> decoded = decode(name.start, name.length, &ok);
    if (!ok) return;
    FUZZ_CHECK(koerr_jsonFindKey(text.begin, decoded.get()) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The scanner works on NUL-terminated text; an inner NUL ends it early.
    std::unique_ptr<char[]> copy(new char[size + 1]);
    std::memcpy(copy.get(), data, size);
    copy[size] = 0;
    Text text = {copy.get(), copy.get() + std::strlen(copy.get())};

    checkParsedValue(text);
    checkRootEnd(text);
    for (const char* name : {"a", "file", "line", "component", "error_constant", ""}) {
        checkMember(text, name);
    }
    checkFirstMemberIsFound(text);

    // The decoder on the raw bytes themselves, NULs included.
    bool ok = false;
    decode(reinterpret_cast<const char*>(data), size, &ok);
    return 0;
}
