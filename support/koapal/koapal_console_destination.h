// The console trace destination: trace text goes through koapal_printf.
#ifndef MARLET_KOAPAL_CONSOLE_DESTINATION_H
#define MARLET_KOAPAL_CONSOLE_DESTINATION_H

#include "support/koapal/koapal_trace_destination.h"

class tConsoleTraceDestination : public iTraceDestination {
public:
    constexpr tConsoleTraceDestination() = default;
    ~tConsoleTraceDestination() override = default;

    iTraceDestination& write(const char* text) override;
    iTraceDestination& write(const char* text, size_t length) override;
    void flush() override;
    void describe(char* buffer, size_t size, size_t* needed) const override;
    bool isAvailable() const override;
    void reset() override;
    const char* name() const override;
};

#endif
