// The test host's state and its kozel_* definitions.  The test executable
// exports them, so the library finds them in the process like a real host's.
#include "tools/test_host/test_host.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "marlet/export.h"

namespace testhost {
namespace {

struct HostState {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HostCall> calls;
    std::map<HostFunction, HostAnswer> answers;
    std::map<HostFunction, std::deque<HostAnswer>> queued;
    std::map<HostFunction, std::chrono::milliseconds> blocks;
    std::set<HostFunction> held;
    std::map<HostFunction, std::function<void(const HostCall&)>> actions;
    bool released = false;
    std::optional<std::string> metaData;
    bool selected = false;
};

HostState& state() {
    static HostState host;
    return host;
}

// Atomic rather than under the host's mutex: a release may come from inside
// a host call, while that mutex is held.
std::atomic<int> releasedDetails{0};

bool countingReallocate(koerr_Status* status, uint32_t newCapacity) {
    if (newCapacity == 0) ++releasedDetails;
    return koerr_defaultReallocate(status, newCapacity);
}

HostAnswer takeAnswer(HostState& host, HostFunction function) {
    auto queue = host.queued.find(function);
    if (queue != host.queued.end() && !queue->second.empty()) {
        HostAnswer answer = queue->second.front();
        queue->second.pop_front();
        return answer;
    }
    auto lasting = host.answers.find(function);
    return lasting != host.answers.end() ? lasting->second : HostAnswer{};
}

void waitIfBlocked(std::unique_lock<std::mutex>& lock, HostState& host, HostFunction function) {
    auto block = host.blocks.find(function);
    if (block == host.blocks.end()) return;
    const auto deadline = std::chrono::steady_clock::now() + block->second;
    host.blocks.erase(block);
    host.released = false;
    host.changed.wait_until(lock, deadline, [&] { return host.released; });
}

void waitWhileHeld(std::unique_lock<std::mutex>& lock, HostState& host, HostFunction function) {
    host.changed.wait(lock, [&] { return host.held.count(function) == 0; });
}

void report(const HostAnswer& answer, koerr_Status* status) {
    // Details go through the counting allocator, so a test sees whether the
    // caller released them; a caller's own allocator is left alone.
    if (answer.details && status->reallocate == koerr_defaultReallocate) {
        status->reallocate = countingReallocate;
    }
    koerr_setCode(status, answer.code);
    if (answer.details) koerr_setJson(status, answer.details->c_str());
}

// Records the call, waits when blocked or held, and reports the answer.
void serve(HostCall call, koerr_Status* status) {
    HostState& host = state();
    std::unique_lock<std::mutex> lock(host.mutex);
    call.thread = std::this_thread::get_id();
    call.at = std::chrono::steady_clock::now();
    const HostFunction function = call.function;
    auto action = host.actions.find(function);
    if (action != host.actions.end()) {
        const std::function<void(const HostCall&)> run = action->second;
        lock.unlock();
        run(call);
        lock.lock();
    }
    host.calls.push_back(std::move(call));
    host.changed.notify_all();
    waitIfBlocked(lock, host, function);
    waitWhileHeld(lock, host, function);
    report(takeAnswer(host, function), status);
}

}  // namespace

HostCall newCall(HostFunction function, void* trInstanceId) {
    HostCall call;
    call.function = function;
    call.trInstanceId = trInstanceId;
    return call;
}

void reset() {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.calls.clear();
    host.answers.clear();
    host.queued.clear();
    host.blocks.clear();
    host.held.clear();
    host.actions.clear();
    host.released = true;
    host.metaData.reset();
    host.selected = false;
    releasedDetails = 0;
    host.changed.notify_all();
}

void setCallAction(HostFunction function, std::function<void(const HostCall&)> action) {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.actions[function] = std::move(action);
}

void setAnswer(HostFunction function, HostAnswer answer) {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.answers[function] = std::move(answer);
}

void queueAnswers(HostFunction function, std::vector<HostAnswer> answers) {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    auto& queue = host.queued[function];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

void setMetaData(std::optional<std::string> text) {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.metaData = std::move(text);
}

void setSelected(bool selected) {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.selected = selected;
}

void blockNextCall(HostFunction function, std::chrono::milliseconds duration) {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.blocks[function] = duration;
}

void holdCalls(HostFunction function) {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.held.insert(function);
}

void releaseBlocked() {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    host.released = true;
    host.held.clear();
    host.changed.notify_all();
}

int detailReleases() { return releasedDetails; }

std::vector<HostCall> calls() {
    HostState& host = state();
    std::lock_guard<std::mutex> lock(host.mutex);
    return host.calls;
}

std::vector<HostCall> callsOf(HostFunction function) {
    std::vector<HostCall> found;
    for (HostCall& call : calls()) {
        if (call.function == function) found.push_back(std::move(call));
    }
    return found;
}

bool waitForCalls(HostFunction function, size_t count, std::chrono::milliseconds timeout) {
    HostState& host = state();
    std::unique_lock<std::mutex> lock(host.mutex);
    return host.changed.wait_for(lock, timeout, [&] {
        size_t seen = 0;
        for (const HostCall& call : host.calls) seen += call.function == function ? 1 : 0;
        return seen >= count;
    });
}

}  // namespace testhost

using testhost::HostCall;
using testhost::HostFunction;

extern "C" {

MARLET_EXPORT void kozel_adjustTime(void* trInstanceId, int64_t trNanos, int64_t tkNanos,
                                    koerr_Status* status) {
    HostCall call = testhost::newCall(HostFunction::adjustTime, trInstanceId);
    call.trNanos = trNanos;
    call.tkNanos = tkNanos;
    testhost::serve(std::move(call), status);
}

MARLET_EXPORT void kozel_setTRQuality(void* trInstanceId, const TRQuality* quality,
                                      const char* reason, koerr_Status* status) {
    HostCall call = testhost::newCall(HostFunction::setTRQuality, trInstanceId);
    call.quality = *quality;
    call.text = reason;
    testhost::serve(std::move(call), status);
}

MARLET_EXPORT void kozel_updateMetaData(void* trInstanceId, const char* jsonMetaData,
                                        koerr_Status* status) {
    HostCall call = testhost::newCall(HostFunction::updateMetaData, trInstanceId);
    call.text = jsonMetaData;
    testhost::serve(std::move(call), status);
}

MARLET_EXPORT void kozel_getSelectedTRMetaData(void* trInstanceId,
                                               kozel_ReallocFunction allocator, char** result,
                                               koerr_Status* status) {
    std::optional<std::string> text;
    {
        testhost::HostState& host = testhost::state();
        std::lock_guard<std::mutex> lock(host.mutex);
        text = host.metaData;
    }
    if (text) {
        *result = static_cast<char*>(allocator(nullptr, text->size() + 1));
        if (*result != nullptr) std::memcpy(*result, text->c_str(), text->size() + 1);
    }
    testhost::serve(testhost::newCall(HostFunction::getSelectedTRMetaData, trInstanceId), status);
}

MARLET_EXPORT void kozel_getTRSelectionData(void* trInstanceId, TRSelectionData* selection,
                                            koerr_Status* status) {
    {
        testhost::HostState& host = testhost::state();
        std::lock_guard<std::mutex> lock(host.mutex);
        selection->selected = host.selected ? 1 : 0;
    }
    testhost::serve(testhost::newCall(HostFunction::getTRSelectionData, trInstanceId), status);
}

}  // extern "C"
