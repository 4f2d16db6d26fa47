// The recording host that tests link: defines the five kozel_* functions a
// host process provides, records every call (arguments, thread and time),
// answers with the code, details, metadata and selection a test sets, can
// keep calls waiting inside, and counts how often the caller released the
// details it wrote.  Thread-safe.
#ifndef MARLET_TOOLS_TEST_HOST_H
#define MARLET_TOOLS_TEST_HOST_H

#include <chrono>
#include <cstdint>
#include <functional>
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
    std::chrono::steady_clock::time_point at;  // when the host recorded it
};

HostCall newCall(HostFunction function, void* trInstanceId);

// Forgets calls, answers, holds and blocks; every function answers success
// again.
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
// From now on every call of function, once recorded, waits inside the host
// until releaseBlocked, however long that takes.
void holdCalls(HostFunction function);
// Lets the blocked call and every held one return; later calls are not held.
void releaseBlocked();

// From now on every call of function first runs action on the caller's
// thread, outside the host's lock, and is recorded once it has returned:
// the host calling back into the plug-in from inside a call.  Cleared by
// reset.
void setCallAction(HostFunction function, std::function<void(const HostCall&)> action);

// How often the caller released, through the status's reallocate with
// capacity 0, details this host had written into the status.
int detailReleases();

std::vector<HostCall> calls();
std::vector<HostCall> callsOf(HostFunction function);
// Waits until function has been called count times; false after timeout.
bool waitForCalls(HostFunction function, size_t count, std::chrono::milliseconds timeout);

}  // namespace testhost

#endif
