// Restarts of failed instances.
#include "tools/reference_host/instance_restarts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/reference_host/call_log.h"
#include "tools/reference_host/instance_registry.h"

namespace refhost {

namespace {

std::chrono::microseconds microseconds(double seconds) {
    return std::chrono::microseconds(static_cast<long long>(std::llround(seconds * 1e6)));
}

}  // namespace

RestartSchedule::RestartSchedule(const RestartPolicy& policy)
    : firstDelay_(microseconds(policy.initialDelaySeconds)),
      longestDelay_(microseconds(policy.maxDelaySeconds)),
      burst_(policy.burst),
      interval_(microseconds(policy.intervalSeconds)),
      nextDelay_(firstDelay_) {}

RestartSchedule::Decision RestartSchedule::onFailure(Clock::time_point startedAt,
                                                     Clock::time_point now) {
    if (now - startedAt > longestDelay_) nextDelay_ = firstDelay_;
    while (!restarts_.empty() && now - restarts_.front() > interval_) restarts_.pop_front();
    Decision decision;
    if (static_cast<int>(restarts_.size()) >= burst_) {
        decision.giveUp = true;
        return decision;
    }
    decision.delay = nextDelay_;
    // The doubling stops at the longest delay, so it never overflows.
    nextDelay_ = std::min(nextDelay_ * 2, longestDelay_);
    return decision;
}

void RestartSchedule::onRestart(Clock::time_point now) { restarts_.push_back(now); }

namespace {

// The restarter that daemonEnded reaches; its own lock orders a report
// against the restarter's end.
std::mutex activeMutex;
InstanceRestarter* activeRestarter = nullptr;

std::string seconds(std::chrono::microseconds delay) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(delay.count()) / 1e6);
    return text;
}

}  // namespace

InstanceRestarter::InstanceRestarter(const RestartPolicy& policy, double timeScale,
                                     std::function<void(InstanceRecord&)> stopAndFinalize,
                                     std::function<bool(InstanceRecord&)> initializeAndStart)
    : policy_(policy),
      timeScale_(timeScale),
      origin_(RestartSchedule::Clock::now()),
      stopAndFinalize_(std::move(stopAndFinalize)),
      initializeAndStart_(std::move(initializeAndStart)),
      hostStartedAt_(RestartSchedule::Clock::now()) {
    std::lock_guard<std::mutex> lock(activeMutex);
    activeRestarter = this;
}

InstanceRestarter::~InstanceRestarter() { shutdown(); }

void InstanceRestarter::start() {
    hostStartedAt_ = nominalNow();
    thread_ = std::thread([this] { run(); });
}

void InstanceRestarter::shutdown() {
    {
        std::lock_guard<std::mutex> lock(activeMutex);
        if (activeRestarter == this) activeRestarter = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void InstanceRestarter::daemonEnded(InstanceRecord* record) {
    std::lock_guard<std::mutex> lock(activeMutex);
    if (activeRestarter != nullptr) activeRestarter->request(record);
}

void InstanceRestarter::request(InstanceRecord* record) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        plans_.push_back({record, true, RestartSchedule::Clock::now()});
    }
    wake_.notify_all();
}

void InstanceRestarter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        auto next = std::min_element(plans_.begin(), plans_.end(),
                                     [](const Plan& a, const Plan& b) { return a.due < b.due; });
        if (next == plans_.end()) {
            wake_.wait(lock);
            continue;
        }
        if (RestartSchedule::Clock::now() < next->due) {
            wake_.wait_until(lock, next->due);
            continue;
        }
        const Plan plan = *next;
        plans_.erase(next);
        lock.unlock();
        carryOut(plan);
        lock.lock();
    }
}

// On the restarter's thread, without mutex_: the plug-in calls back into
// the host functions, which take the registry's lock and may request.
void InstanceRestarter::carryOut(const Plan& plan) {
    InstanceRecord& record = *plan.record;
    if (plan.retire) {
        stopAndFinalize_(record);
        afterFailure(record);
        return;
    }
    const auto now = nominalNow();
    History& history = historyOf(record);
    history.schedule.onRestart(now);
    history.startedAt = now;
    int restarts;
    {
        std::lock_guard<std::mutex> lock(InstanceRegistry::get().mutex());
        restarts = ++record.restarts;
    }
    logLine(record.label, "restart", std::to_string(restarts) + " of the run");
    if (!initializeAndStart_(record)) {
        stopAndFinalize_(record);
        afterFailure(record);
    }
}

InstanceRestarter::History& InstanceRestarter::historyOf(InstanceRecord& record) {
    return histories_.try_emplace(&record, History{RestartSchedule(policy_), hostStartedAt_})
        .first->second;
}

RestartSchedule::Clock::time_point InstanceRestarter::nominalNow() const {
    const auto real = RestartSchedule::Clock::now() - origin_;
    return origin_ + std::chrono::duration_cast<RestartSchedule::Clock::duration>(
                         std::chrono::duration<double>(real) / timeScale_);
}

void InstanceRestarter::afterFailure(InstanceRecord& record) {
    const auto now = nominalNow();
    History& history = historyOf(record);
    const RestartSchedule::Decision decision = history.schedule.onFailure(history.startedAt, now);
    if (decision.giveUp) {
        {
            std::lock_guard<std::mutex> lock(InstanceRegistry::get().mutex());
            record.restartsAbandoned = true;
        }
        logLine(record.label, "restart",
                "given up: " + std::to_string(policy_.burst) + " restarts within " +
                    seconds(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::duration<double>(policy_.intervalSeconds))) +
                    "; the instance stays stopped");
        return;
    }
    logLine(record.label, "restart", "in " + seconds(decision.delay));
    const auto wait = std::chrono::duration_cast<RestartSchedule::Clock::duration>(
        std::chrono::duration<double>(decision.delay) * timeScale_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) plans_.push_back({&record, false, RestartSchedule::Clock::now() + wait});
}

}  // namespace refhost
