// Formatted output of the platform layer: the replaceable format and write
// hooks, koapal_printf on top of them, and unsigned number formatting.
#include "support/koapal/koapal_output.h"

#include <cstdio>

namespace {

constexpr size_t printBufferSize = 512;
constexpr unsigned hexBase = 16;
constexpr unsigned decimalBase = 10;
constexpr unsigned smallestBase = 2;
constexpr char digitChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr unsigned largestBase = sizeof digitChars - 1;

void writeToStandardError(const char* text) { std::fputs(text, stderr); }

// Digits of value in base, most significant first; returns the end.
char* writeDigits(char* out, unsigned long long value, unsigned base) {
    char reversed[64];
    size_t count = 0;
    do {
        reversed[count++] = digitChars[value % base];
        value /= base;
    } while (value != 0);
    while (count > 0) *out++ = reversed[--count];
    return out;
}

}  // namespace

koapal_FormatFunction koapal_formatHook = vsnprintf;
koapal_WriteFunction koapal_writeHook = writeToStandardError;

void koapal_printf(const char* format, ...) {
    char buffer[printBufferSize];
    // A format hook that fails may leave the buffer untouched.
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    koapal_formatHook(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[sizeof buffer - 1] = '\0';
    koapal_writeHook(buffer);
}

char* koapal_formatUnsigned(char* buffer, unsigned long long value, unsigned base) {
    char* out = buffer;
    // No digits exist for such a base (and 0 would divide by zero).
    if (base >= smallestBase && base <= largestBase) {
        if (base == hexBase) {
            *out++ = '0';
            *out++ = 'x';
        } else if (base != decimalBase) {
            out = writeDigits(out, base, decimalBase);
            *out++ = '#';
        }
        out = writeDigits(out, value, base);
    }
    *out = '\0';
    return out;
}
