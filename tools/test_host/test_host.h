// A host for tests: defines the five kozel_* functions a host process
// provides, records every call (arguments and thread) and answers with the
// code, details, metadata and selection a test sets.  Thread-safe.
#ifndef MARLET_TOOLS_TEST_HOST_H
#define MARLET_TOOLS_TEST_HOST_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "marlet/host_api.h"

namespace testhost {

enum class HostFunction {
    adjustTime,
    setTRQuality,
    updateMetaData,
    getSelectedTRMetaData,
    getTRSelectionData
};

// What a host function reports: a code and, optionally, details text.
struct HostAnswer {
    int32_t code = 0;
    std::optional<std::string> details;
};

struct HostCall {
    HostFunction function = HostFunction::adjustTime;
    void* trInstanceId = nullptr;
    int64_t trNanos = 0;        // adjustTime
    int64_t tkNanos = 0;        // adjustTime
    TRQuality quality{};        // setTRQuality
    std::string text;           // the reason or the metadata text
    std::thread::id thread;
};

HostCall newCall(HostFunction function, void* trInstanceId);

// Forgets calls and answers; every function answers success again.
void reset();

// The answer a function gives from now on.
void setAnswer(HostFunction function, HostAnswer answer);
// Answers the next calls of function take in turn before the lasting one.
void queueAnswers(HostFunction function, std::vector<HostAnswer> answers);

// The text getSelectedTRMetaData stores (std::nullopt: none).
void setMetaData(std::optional<std::string> text);
void setSelected(bool selected);

// The next call of function waits this long (or until releaseBlocked).
void blockNextCall(HostFunction function, std::chrono::milliseconds duration);
void releaseBlocked();

std::vector<HostCall> calls();
std::vector<HostCall> callsOf(HostFunction function);
// Waits until function has been called count times; false after timeout.
bool waitForCalls(HostFunction function, size_t count, std::chrono::milliseconds timeout);

}  // namespace testhost

#endif
