// JSON string escaping for the details writer.
#include "support/status/koerr_escape.h"

#include <cstdio>

namespace koerr {
namespace {

const size_t unicodeEscapeLength = 6;  // backslash, u, four hex digits

// The letter after the backslash of a short escape, or 0 when the byte has
// none.
char shortEscape(unsigned char byte) {
    switch (byte) {
    case 0x08:
        return 'b';
    case 0x09:
        return 't';
    case 0x0A:
        return 'n';
    case 0x0C:
        return 'f';
    case 0x0D:
        return 'r';
    case 0x22:
        return '"';
    case 0x5C:
        return '\\';
    default:
        return 0;
    }
}

bool needsUnicodeEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

size_t escapedLengthOf(unsigned char byte) {
    if (shortEscape(byte) != 0) return 2;
    if (needsUnicodeEscape(byte)) return unicodeEscapeLength;
    return 1;
}

}  // namespace

size_t escapedLength(const char* text) {
    size_t length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        length += escapedLengthOf(*p);
    }
    return length;
}

char* writeEscaped(char* out, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        char letter = shortEscape(*p);
        if (letter != 0) {
            *out++ = '\\';
            *out++ = letter;
        } else if (needsUnicodeEscape(*p)) {
            char escape[unicodeEscapeLength + 1];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(*p));
            for (size_t i = 0; i < unicodeEscapeLength; ++i) *out++ = escape[i];
        } else {
            *out++ = static_cast<char>(*p);
        }
    }
    return out;
}

}  // namespace koerr
