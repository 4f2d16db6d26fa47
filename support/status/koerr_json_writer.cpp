// In-place JSON writers over a details buffer: making room at a position
// (with the comma rule), the raw writers that never grow, and the growing
// writers that ask a handler for a larger buffer when the room runs out.
#include <cstdio>
#include <cstring>

#include "marlet/koerr_details.h"
#include "support/status/koerr_escape.h"

namespace {

// Wide enough for any int, unsigned or unsigned long in decimal.
const size_t numberBufferSize = 64;

// A text the writers treat as "" so that a missing value cannot crash a
// failure site that is already reporting an error.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a member written at this position follows an earlier one.
bool needsComma(const char* position) {
    char here = *position;
    if (here == '\0') return false;
    if (here != '}' && here != ']') return true;
    char opener = here == '}' ? '{' : '[';
    const char* before = position - 1;
    while (isJsonSpace(*before)) --before;
    return *before != opener;
}

// The free room is the run of zero bytes between the text's NUL and the
// sentinel; n bytes fit when the n bytes after the NUL are all zero.
bool hasRoom(const char* terminator, size_t n) {
    for (size_t i = 1; i <= n; ++i) {
        if (terminator[i] != '\0') return false;
    }
    return true;
}

size_t keyLength(const char* key) { return key != nullptr ? koerr::escapedLength(key) + 3 : 0; }

char* writeKey(char* out, const char* key) {
    if (key == nullptr) return out;
    *out++ = '"';
    out = koerr::writeEscaped(out, key);
    *out++ = '"';
    *out++ = ':';
    return out;
}

// Writes key and an already formatted, unquoted value.
char* putBare(char* position, const char* key, const char* value, size_t valueLength) {
    char* out = koerr_jsonMakeRoom(position, keyLength(key) + valueLength);
    if (out == nullptr) return nullptr;
    out = writeKey(out, key);
    std::memcpy(out, value, valueLength);
    return out + valueLength;
}

template <typename Number>
char* putNumber(char* position, const char* key, const char* format, Number value) {
    if (position == nullptr) return nullptr;
    char digits[numberBufferSize];
    int printed = std::snprintf(digits, sizeof digits, format, value);
    if (printed < 0) return nullptr;
    return putBare(position, key, digits, static_cast<size_t>(printed));
}

// Retries a raw write, growing the buffer through the handler each time it
// has no room; NULL when the handler cannot grow it.
template <typename Write>
char* addWithGrowth(char* position, const koerr_GrowHandler* handler, Write write) {
    while (position != nullptr) {
        char* written = write(position);
        if (written != nullptr) return written;
        if (handler == nullptr || handler->grow == nullptr) return nullptr;
        position = handler->grow(position, handler->context);
    }
    return nullptr;
}

}  // namespace

extern "C" char* koerr_jsonMakeRoom(char* position, size_t n) {
    if (position == nullptr) return nullptr;
    bool comma = needsComma(position);
    if (comma) ++n;
    char* terminator = position + std::strlen(position);
    if (!hasRoom(terminator, n)) return nullptr;
    std::memmove(position + n, position, static_cast<size_t>(terminator - position) + 1);
    if (!comma) return position;
    *position = ',';
    return position + 1;
}

extern "C" char* koerr_jsonPutString(char* position, const char* key, const char* value) {
    if (position == nullptr) return nullptr;
    value = orEmpty(value);
    char* out = koerr_jsonMakeRoom(position, keyLength(key) + koerr::escapedLength(value) + 2);
    if (out == nullptr) return nullptr;
    out = writeKey(out, key);
    *out++ = '"';
    out = koerr::writeEscaped(out, value);
    *out++ = '"';
    return out;
}

extern "C" char* koerr_jsonPutInt(char* position, const char* key, int value) {
    return putNumber(position, key, "%i", value);
}

extern "C" char* koerr_jsonPutUInt(char* position, const char* key, unsigned value) {
    return putNumber(position, key, "%u", value);
}

extern "C" char* koerr_jsonPutULong(char* position, const char* key, unsigned long value) {
    return putNumber(position, key, "%lu", value);
}

extern "C" char* koerr_jsonPutObject(char* position, const char* key) {
    if (position == nullptr) return nullptr;
    return putBare(position, key, "{}", 2);
}

extern "C" char* koerr_jsonAddString(char* position, const char* key, const char* value,
                                     const koerr_GrowHandler* handler) {
    return addWithGrowth(position, handler,
                         [&](char* at) { return koerr_jsonPutString(at, key, value); });
}

extern "C" char* koerr_jsonAddInt(char* position, const char* key, int value,
                                  const koerr_GrowHandler* handler) {
    return addWithGrowth(position, handler,
                         [&](char* at) { return koerr_jsonPutInt(at, key, value); });
}

extern "C" char* koerr_jsonAddULong(char* position, const char* key, unsigned long value,
                                    const koerr_GrowHandler* handler) {
    return addWithGrowth(position, handler,
                         [&](char* at) { return koerr_jsonPutULong(at, key, value); });
}

extern "C" char* koerr_jsonAddObject(char* position, const char* key,
                                     const koerr_GrowHandler* handler) {
    char* after =
        addWithGrowth(position, handler, [&](char* at) { return koerr_jsonPutObject(at, key); });
    return after != nullptr ? after - 1 : nullptr;
}

extern "C" char* koerr_jsonLeaveObject(char* position) {
    return position != nullptr ? position + 1 : nullptr;
}
