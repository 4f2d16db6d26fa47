// Where trace output goes: the interface every trace destination implements.
#ifndef MARLET_KOAPAL_TRACE_DESTINATION_H
#define MARLET_KOAPAL_TRACE_DESTINATION_H

#include <cstddef>

// The order of the virtual operations is the destination's table layout;
// keep it when adding destinations.
class iTraceDestination {
public:
    virtual ~iTraceDestination() = default;

    virtual iTraceDestination& write(const char* text) = 0;
    // Writes at most length bytes of text.
    virtual iTraceDestination& write(const char* text, size_t length) = 0;
    virtual void flush() = 0;
    // Copies the destination's description into buffer (truncated, always
    // zero-terminated); *needed receives the size it takes with its zero.
    virtual void describe(char* buffer, size_t size, size_t* needed) const = 0;
    virtual bool isAvailable() const = 0;
    virtual void reset() = 0;
    virtual const char* name() const = 0;

protected:
    iTraceDestination() = default;
    iTraceDestination(const iTraceDestination&) = default;
    iTraceDestination& operator=(const iTraceDestination&) = default;
};

#endif
