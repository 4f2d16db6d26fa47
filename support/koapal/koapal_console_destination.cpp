// The console trace destination: writes through koapal_printf, so the
// output hooks decide where the text ends up.
#include "support/koapal/koapal_console_destination.h"

#include <cstring>

#include "support/koapal/koapal_output.h"

namespace {

constexpr char description[] = " --destination apal";
constexpr char destinationName[] = "kosdbg_printf";
constexpr unsigned decimalBase = 10;

// "%.<length>s": room for the prefix, 20 digits, the "s" and the zero.
constexpr size_t lengthFormatSize = 32;

}  // namespace

iTraceDestination& tConsoleTraceDestination::write(const char* text) {
    koapal_printf("%s", text);
    return *this;
}

// The precision is put into the format text itself, so the format cannot be
// a literal here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
iTraceDestination& tConsoleTraceDestination::write(const char* text, size_t length) {
    char format[lengthFormatSize] = "%.";
    char* end = koapal_formatUnsigned(format + 2, length, decimalBase);
    end[0] = 's';
    end[1] = '\0';
    koapal_printf(format, text);
    return *this;
}
#pragma GCC diagnostic pop

void tConsoleTraceDestination::flush() {}

void tConsoleTraceDestination::describe(char* buffer, size_t size, size_t* needed) const {
    if (buffer != nullptr && size > 0) {
        std::strncpy(buffer, description, size);
        buffer[size - 1] = '\0';
    }
    if (needed != nullptr) *needed = sizeof description;
}

bool tConsoleTraceDestination::isAvailable() const { return true; }

void tConsoleTraceDestination::reset() {}

const char* tConsoleTraceDestination::name() const { return destinationName; }
