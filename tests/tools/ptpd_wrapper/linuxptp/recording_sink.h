// An EngineSink that records every report with the time it arrived, for
// tests that drive an engine directly.
#ifndef MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_RECORDING_SINK_H
#define MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_RECORDING_SINK_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/base/engine.h"

namespace linuxptptest {

// Gathers the reports an engine delivers so that a test on another thread can inspect them or wait
// for one. The report overrides all go through add, which stamps and appends under one mutex and
// then wakes waiters. The accessors hand out copies made under that mutex, so a test can walk a
// list while reports keep arriving. waitForQuality sleeps on the condition variable and looks
// through the quality reports itself.
template <typename T>
struct Timed {
    std::chrono::steady_clock::time_point at;
    T value;
    std::chrono::system_clock::time_point wallAt;  // the same instant on the system clock
};

class RecordingSink : public ptpd::EngineSink {
public:
    void reportQuality(const ptpd::QualityReport& quality) override { add(qualities_, quality); }
    void reportOffset(const ptpd::OffsetSample& sample) override {
        if (beforeOffset) beforeOffset();
        add(offsets_, sample);
    }
    // Runs on the engine's thread before each offset is recorded: a host
    // slow to take a call, say.  Set it before the engine relays.
    std::function<void()> beforeOffset;
    void reportMetaData(const std::string& json) override { add(metaData_, json); }
    void reportFinalReason(const std::string& reason) override { add(finalReasons_, reason); }
    void reportManagementSocket(const std::string& path) override { add(managementSockets_, path); }

    std::vector<Timed<ptpd::QualityReport>> qualities() const { return copy(qualities_); }
    std::vector<Timed<ptpd::OffsetSample>> offsets() const { return copy(offsets_); }
    std::vector<Timed<std::string>> metaData() const { return copy(metaData_); }
    std::vector<Timed<std::string>> finalReasons() const { return copy(finalReasons_); }
    std::vector<Timed<std::string>> managementSockets() const { return copy(managementSockets_); }

    // Waits until a quality report that arrived after since satisfies
    // predicate; false after timeout.  at receives the report's arrival.
    bool waitForQuality(const std::function<bool(const ptpd::QualityReport&)>& predicate,
                        std::chrono::milliseconds timeout,
                        std::chrono::steady_clock::time_point* at = nullptr,
                        std::chrono::steady_clock::time_point since = {}) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Kept across wake-ups, so one call offers a report to predicate at most once. Starting at
        // 0 also counts reports recorded before the call, unless since rules them out. The
        // predicate runs with mutex_ held and must not call this sink's accessors, which would
        // lock it again.
        size_t seen = 0;
        return changed_.wait_for(lock, timeout, [&] {
            for (; seen < qualities_.size(); ++seen) {
                if (qualities_[seen].at >= since && predicate(qualities_[seen].value)) {
                    if (at) *at = qualities_[seen].at;
                    return true;
                }
            }
            return false;
        });
    }

private:
    template <typename T>
    void add(std::vector<Timed<T>>& list, const T& value) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stamped under the lock, so a list's order is also the order of its steady-clock times.
        list.push_back({std::chrono::steady_clock::now(), value, std::chrono::system_clock::now()});
        // All lists share this condition variable: an offset also wakes a quality waiter, which
        // finds nothing new and sleeps on.
        changed_.notify_all();
    }
    template <typename T>
    std::vector<Timed<T>> copy(const std::vector<Timed<T>>& list) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return list;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Timed<ptpd::QualityReport>> qualities_;
    std::vector<Timed<ptpd::OffsetSample>> offsets_;
    std::vector<Timed<std::string>> metaData_;
    std::vector<Timed<std::string>> finalReasons_;
    std::vector<Timed<std::string>> managementSockets_;
};

}  // namespace linuxptptest

#endif
