// Allocation-free JSON scanner: validates values in place and reads
// top-level members, strings and integers out of a NUL-terminated text.
#include "marlet/koerr_json.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

const size_t localeBufferSize = 64;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isShortEscape(char c) {
    return c == '"' || c == '/' || c == '\\' || c == 'b' || c == 'f' || c == 'n' || c == 'r' ||
           c == 't';
}

const char* skipSpace(const char* p) {
    while (isSpace(*p)) ++p;
    return p;
}

char* mutableText(const char* p) { return const_cast<char*>(p); }

// Fills the token for a success and returns the end of the value.
const char* succeed(koerr_JsonToken* token, int32_t type, const char* start, size_t length,
                    const char* end) {
    *token = {type, start, length, false};
    return end;
}

const char* fail(koerr_JsonToken* token, const char* at, koerr_JsonError kind) {
    *token = {koerr_jsonInvalid, at, static_cast<size_t>(kind), false};
    return nullptr;
}

const char* parseAny(const char* p, koerr_JsonToken* token);

const char* parseString(const char* p, koerr_JsonToken* token) {
    if (*p != '"') return fail(token, p, koerr_jsonBadString);
    const char* q = p + 1;
    for (;;) {
        unsigned char c = static_cast<unsigned char>(*q);
        if (c == '"') return succeed(token, koerr_jsonString, p + 1, q - (p + 1), q + 1);
        if (c < 0x20) return fail(token, q, koerr_jsonBadString);  // includes the end of text
        if (c != '\\') {
            ++q;
            continue;
        }
        if (isShortEscape(q[1])) {
            q += 2;
            continue;
        }
        if (q[1] != 'u') return fail(token, q + 1, koerr_jsonBadEscape);
        for (int i = 2; i < 6; ++i) {
            if (!isHexDigit(q[i])) return fail(token, q + i, koerr_jsonBadEscape);
        }
        q += 6;
    }
}

const char* skipDigits(const char* p) {
    while (isDigit(*p)) ++p;
    return p;
}

// Records no error of its own: a failed number leaves the report to the
// string and container parsers.
const char* parseNumber(const char* p, koerr_JsonToken* token) {
    if (!isDigit(*p) && *p != '-') return nullptr;
    bool isFloat = false;
    const char* q = skipDigits(p + 1);
    if (*q == '.') {
        isFloat = true;
        q = skipDigits(q + 1);
    }
    if (*q == 'e' || *q == 'E') {
        ++q;
        if (*q != '+' && *q != '-' && !isDigit(*q)) return nullptr;
        isFloat = true;
        q = skipDigits(q + 1);
    }
    succeed(token, koerr_jsonNumber, p, q - p, q);
    token->isFloat = isFloat;
    return q;
}

const char* parseLiteral(const char* p, koerr_JsonToken* token) {
    if (std::strncmp(p, "true", 4) == 0) {
        // A boolean's value travels in the start field.
        return succeed(token, koerr_jsonBoolean, reinterpret_cast<const char*>(1), 0, p + 4);
    }
    if (std::strncmp(p, "false", 5) == 0) {
        return succeed(token, koerr_jsonBoolean, nullptr, 0, p + 5);
    }
    if (std::strncmp(p, "null", 4) == 0) return succeed(token, koerr_jsonNull, p, 0, p + 4);
    return nullptr;
}

// After a member or element: the closing bracket ends the container, a
// comma asks for one more.  Returns the position after the closing bracket
// (with *more false) or of the next item (with *more true).
const char* parseSeparator(const char* p, char closer, koerr_JsonError endOfText, bool* more,
                           koerr_JsonToken* token) {
    p = skipSpace(p);
    if (*p == closer) {
        *more = false;
        return p + 1;
    }
    if (*p == '\0') return fail(token, p, endOfText);
    if (*p != ',') return fail(token, p, koerr_jsonBadSeparator);
    p = skipSpace(p + 1);
    if (*p == closer) return fail(token, p, koerr_jsonTrailingComma);
    *more = true;
    return p;
}

// Name, colon and the value's start of one object member.
const char* parseMemberName(const char* p, koerr_JsonToken* name) {
    const char* q = parseString(p, name);
    if (q == nullptr) return nullptr;
    q = skipSpace(q);
    if (*q != ':') return fail(name, q, koerr_jsonMissingColon);
    return skipSpace(q + 1);
}

const char* parseObject(const char* p, koerr_JsonToken* token) {
    if (*p != '{') return fail(token, p, koerr_jsonBadObject);
    const char* start = p;
    p = skipSpace(p + 1);
    bool more = *p != '}';
    if (!more) ++p;
    while (more) {
        p = parseMemberName(p, token);
        if (p != nullptr) p = parseAny(p, token);
        if (p != nullptr) p = parseSeparator(p, '}', koerr_jsonBadObject, &more, token);
        if (p == nullptr) return nullptr;
    }
    return succeed(token, koerr_jsonObject, start, 0, p);
}

const char* parseArray(const char* p, koerr_JsonToken* token) {
    if (*p != '[') return fail(token, p, koerr_jsonBadArray);
    const char* start = p;
    p = skipSpace(p + 1);
    bool more = *p != ']';
    if (!more) ++p;
    while (more) {
        p = parseAny(p, token);
        if (p != nullptr) p = parseSeparator(p, ']', koerr_jsonBadArray, &more, token);
        if (p == nullptr) return nullptr;
    }
    return succeed(token, koerr_jsonArray, start, 0, p);
}

void keepFurthest(koerr_JsonToken* furthest, const koerr_JsonToken& attempt) {
    if (attempt.start > furthest->start) *furthest = attempt;
}

// Tries every kind of value in a fixed order; when none fits, the error
// reported is the one found furthest into the text (the earlier parser's
// on a tie), since that parser came closest to reading a value.
const char* parseAny(const char* p, koerr_JsonToken* token) {
    p = skipSpace(p);
    koerr_JsonToken attempt;
    const char* end = parseString(p, &attempt);
    if (end != nullptr) return *token = attempt, end;
    koerr_JsonToken furthest = attempt;
    if ((end = parseNumber(p, &attempt)) != nullptr) return *token = attempt, end;
    if ((end = parseObject(p, &attempt)) != nullptr) return *token = attempt, end;
    keepFurthest(&furthest, attempt);
    if ((end = parseArray(p, &attempt)) != nullptr) return *token = attempt, end;
    keepFurthest(&furthest, attempt);
    if ((end = parseLiteral(p, &attempt)) != nullptr) return *token = attempt, end;
    *token = furthest;
    return nullptr;
}

const char* findMember(const char* text, const char* name) {
    const char* p = text;
    while (isSpace(*p)) ++p;
    if (*p != '{') return nullptr;  // also ends on any other byte at or below 0x20
    p = skipSpace(p + 1);
    koerr_JsonToken token;
    for (;;) {
        koerr_JsonToken key;
        const char* value = parseMemberName(p, &key);
        if (value == nullptr) return nullptr;
        if (koerr_jsonKeyEquals(name, key.start, key.length)) return value;
        bool more = false;
        p = parseAny(value, &token);
        if (p != nullptr) p = parseSeparator(p, '}', koerr_jsonBadObject, &more, &token);
        if (p == nullptr || !more) return nullptr;
    }
}

// The decimal separator is the locale's, so a comma locale needs the
// token's point turned into a comma before "%lg" can read it.
bool localeUsesComma() {
    char probe[localeBufferSize];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    return probe[1] == ',';
}

bool readDouble(const koerr_JsonToken& token, double* value) {
    if (!localeUsesComma()) return std::sscanf(token.start, "%lg", value) == 1;
    char copy[localeBufferSize];
    size_t length = token.length < sizeof copy - 1 ? token.length : sizeof copy - 1;
    std::memcpy(copy, token.start, length);
    copy[length] = '\0';
    char* separator = std::strpbrk(copy, ".,");
    if (separator != nullptr && *separator == '.') *separator = ',';
    return std::sscanf(copy, "%lg", value) == 1;
}

// Truncates toward zero; values beyond int saturate instead of being
// undefined.
int truncateToInt(double value) {
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

bool readInt(const koerr_JsonToken& token, int* value) {
    if (!token.isFloat) return std::sscanf(token.start, "%i", value) == 1;
    double number = 0;
    if (!readDouble(token, &number)) return false;
    *value = truncateToInt(number);
    return true;
}

}  // namespace

extern "C" char* koerr_jsonParseValue(const char* text, koerr_JsonToken* token) {
    koerr_JsonToken local;
    koerr_JsonToken* out = token != nullptr ? token : &local;
    if (text == nullptr) return mutableText(fail(out, nullptr, koerr_jsonNoText));
    return mutableText(parseAny(text, out));
}

extern "C" char* koerr_jsonRootEnd(const char* text) {
    if (text == nullptr) return nullptr;
    koerr_JsonToken token;
    const char* end = nullptr;
    if (*text == '{') end = parseObject(text, &token);
    if (*text == '[') end = parseArray(text, &token);
    return end != nullptr ? mutableText(end - 1) : nullptr;
}

extern "C" char* koerr_jsonFindKey(const char* text, const char* name) {
    if (text == nullptr || name == nullptr) return nullptr;
    return mutableText(findMember(text, name));
}

extern "C" char* koerr_jsonGetString(const char* value, const char* defaultValue, size_t* length,
                                     char** end) {
    koerr_JsonToken token;
    const char* after = value != nullptr ? parseAny(value, &token) : nullptr;
    bool found = after != nullptr && token.type == koerr_jsonString;
    if (end != nullptr) *end = found ? mutableText(after) : nullptr;
    if (found) {
        if (length != nullptr) *length = token.length;
        return mutableText(token.start);
    }
    if (length != nullptr) *length = defaultValue != nullptr ? std::strlen(defaultValue) : 0;
    return mutableText(defaultValue);
}

extern "C" int koerr_jsonGetInt(const char* value, int defaultValue, char** end) {
    koerr_JsonToken token;
    const char* after = value != nullptr ? parseAny(value, &token) : nullptr;
    int number = defaultValue;
    bool found = after != nullptr && token.type == koerr_jsonNumber && readInt(token, &number);
    if (end != nullptr) *end = found ? mutableText(after) : nullptr;
    return found ? number : defaultValue;
}
