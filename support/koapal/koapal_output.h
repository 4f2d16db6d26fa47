// Formatted output of the platform layer, behind two replaceable hooks.
#ifndef MARLET_KOAPAL_OUTPUT_H
#define MARLET_KOAPAL_OUTPUT_H

#include <cstdarg>
#include <cstddef>

typedef int (*koapal_FormatFunction)(char* buffer, size_t size, const char* format, va_list args);
typedef void (*koapal_WriteFunction)(const char* text);

extern koapal_FormatFunction koapal_formatHook;  // initially vsnprintf
extern koapal_WriteFunction koapal_writeHook;    // initially fputs to stderr

// Formats into a 512-byte buffer (longer output is cut) and writes it.
void koapal_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes value in base ("0x" prefix for 16, "B#" for bases other than 10 and
// 16); returns the position of the terminating zero byte.
char* koapal_formatUnsigned(char* buffer, unsigned long long value, unsigned base);

#endif
