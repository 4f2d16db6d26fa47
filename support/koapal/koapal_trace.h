// The trace object: a destination and the settings that govern tracing.
#ifndef MARLET_KOAPAL_TRACE_H
#define MARLET_KOAPAL_TRACE_H

#include <cstddef>
#include <cstdint>

#include "support/koapal/koapal_trace_destination.h"
#include "support/koapal/quarks/synchronization/koapal_mutex.h"

class tTrace {
public:
    static constexpr size_t switchCount = 11;
    // The switch the destructor turns off.
    static constexpr size_t enabledSwitch = 0;
    // With the mutex created, makes the destructor destroy it.
    static constexpr size_t guardedSwitch = 8;
    static constexpr size_t lineSize = 256;

    explicit tTrace(iTraceDestination* destination);
    tTrace(const tTrace&) = delete;
    tTrace& operator=(const tTrace&) = delete;
    virtual ~tTrace();

    iTraceDestination* destination() const { return destination_; }
    uint8_t setting(size_t index) const { return switches_[index]; }
    uint64_t lineLimit() const { return lineLimit_; }
    uint64_t linesWritten() const { return linesWritten_; }
    const tMutex& mutex() const { return mutex_; }
    size_t pendingLength() const { return static_cast<size_t>(writePosition_ - line_); }

private:
    iTraceDestination* destination_;
    uint8_t switches_[switchCount];
    uint64_t lineLimit_;
    uint64_t linesWritten_;
    tMutex mutex_;
    char line_[lineSize];
    char* writePosition_;
};

#endif
