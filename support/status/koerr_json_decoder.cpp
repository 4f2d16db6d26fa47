// Unescaping of raw JSON string text, one output byte at a time, with
// UTF-8 output for \u escapes and surrogate pairs.
#include "marlet/koerr_json.h"

namespace {

const size_t unicodeEscapeLength = 6;  // backslash, u, four hex digits
const uint32_t highSurrogateFirst = 0xD800;
const uint32_t surrogateSpan = 0x7FF;
const uint32_t lowSurrogateFirst = 0xDC00;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "\uXXXX" at p when that many characters remain.
bool readUnicodeEscape(const char* p, size_t remaining, uint32_t* value) {
    if (remaining < unicodeEscapeLength || p[0] != '\\' || p[1] != 'u') return false;
    uint32_t result = 0;
    for (size_t i = 2; i < unicodeEscapeLength; ++i) {
        int digit = hexValue(p[i]);
        if (digit < 0) return false;
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    *value = result;
    return true;
}

char shortEscapeValue(char letter) {
    switch (letter) {
    case '"':
        return '"';
    case '/':
        return '/';
    case '\\':
        return '\\';
    case 'b':
        return 0x08;
    case 'f':
        return 0x0C;
    case 'n':
        return 0x0A;
    case 'r':
        return 0x0D;
    case 't':
        return 0x09;
    default:
        return 0;
    }
}

unsigned char continuationByte(uint32_t codePoint, int shift) {
    return static_cast<unsigned char>(0x80u | ((codePoint >> shift) & 0x3Fu));
}

// Returns the first UTF-8 byte of the code point and leaves the others,
// in order, in the pending bytes (lowest byte delivered first).
unsigned char encodeUtf8(uint32_t codePoint, uint32_t* pending) {
    if (codePoint < 0x80) return static_cast<unsigned char>(codePoint);
    if (codePoint < 0x800) {
        *pending = continuationByte(codePoint, 0);
        return static_cast<unsigned char>(0xC0u | (codePoint >> 6));
    }
    if (codePoint < 0x10000) {
        *pending = continuationByte(codePoint, 6) | (continuationByte(codePoint, 0) << 8);
        return static_cast<unsigned char>(0xE0u | (codePoint >> 12));
    }
    *pending = continuationByte(codePoint, 12) | (continuationByte(codePoint, 6) << 8) |
               (continuationByte(codePoint, 0) << 16);
    return static_cast<unsigned char>(0xF0u | (codePoint >> 18));
}

void consume(koerr_JsonDecoder* decoder, size_t n) {
    decoder->position += n;
    decoder->remaining -= n;
}

unsigned char nextUnicode(koerr_JsonDecoder* decoder) {
    uint32_t value = 0;
    if (!readUnicodeEscape(decoder->position, decoder->remaining, &value)) return 0;
    consume(decoder, unicodeEscapeLength);
    if (value >= highSurrogateFirst && value <= highSurrogateFirst + surrogateSpan) {
        uint32_t second = 0;
        if (!readUnicodeEscape(decoder->position, decoder->remaining, &second)) return 0;
        consume(decoder, unicodeEscapeLength);
        value = 0x10000 + (((value - highSurrogateFirst) & 0xFFFFu) << 10) +
                ((second - lowSurrogateFirst) & 0xFFFFu);
    }
    return encodeUtf8(value, &decoder->pending);
}

}  // namespace

extern "C" void koerr_jsonDecoderInit(koerr_JsonDecoder* decoder, const char* raw, size_t length) {
    decoder->pending = 0;
    decoder->remaining = length;
    decoder->position = raw;
}

extern "C" unsigned char koerr_jsonDecoderNext(koerr_JsonDecoder* decoder) {
    if (decoder->pending != 0) {
        unsigned char byte = static_cast<unsigned char>(decoder->pending & 0xFFu);
        decoder->pending >>= 8;
        return byte;
    }
    if (decoder->remaining == 0 || decoder->position == nullptr) {
        decoder->position = nullptr;
        return 0;
    }
    char c = decoder->position[0];
    if (c != '\\') {
        consume(decoder, 1);
        return static_cast<unsigned char>(c);
    }
    if (decoder->remaining < 2) return 0;
    if (decoder->position[1] == 'u') return nextUnicode(decoder);
    char value = shortEscapeValue(decoder->position[1]);
    if (value != 0) consume(decoder, 2);
    return static_cast<unsigned char>(value);
}

extern "C" char* koerr_jsonDecode(const char* raw, size_t length, char* out) {
    koerr_JsonDecoder decoder;
    koerr_jsonDecoderInit(&decoder, raw, length);
    for (unsigned char byte; (byte = koerr_jsonDecoderNext(&decoder)) != 0;) {
        *out++ = static_cast<char>(byte);
    }
    *out = '\0';
    // Stopping before the raw text was used up means it was malformed (or
    // held an escaped NUL).
    return decoder.position == nullptr ? out : nullptr;
}

extern "C" bool koerr_jsonKeyEquals(const char* name, const char* raw, size_t length) {
    if (name == nullptr) return false;
    koerr_JsonDecoder decoder;
    koerr_jsonDecoderInit(&decoder, raw, length);
    const unsigned char* expected = reinterpret_cast<const unsigned char*>(name);
    for (;; ++expected) {
        unsigned char byte = koerr_jsonDecoderNext(&decoder);
        if (byte != *expected) return false;
        if (byte == 0) return decoder.position == nullptr;
    }
}
