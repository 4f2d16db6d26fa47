// Restarts of failed instances.
#include "tools/reference_host/instance_restarts.h"

#include <algorithm>
#include <string>

#include "tools/reference_host/call_log.h"
#include "tools/reference_host/instance_registry.h"

namespace refhost {

RestartSchedule::Decision RestartSchedule::onFailure(Clock::time_point startedAt,
                                                     Clock::time_point now) {
    if (now - startedAt > longestDelay) doublings_ = 0;
    while (!restarts_.empty() && now - restarts_.front() > limitWindow) restarts_.pop_front();
    Decision decision;
    if (static_cast<int>(restarts_.size()) >= restartLimit) {
        decision.giveUp = true;
        return decision;
    }
    const std::chrono::milliseconds doubled = firstDelay * (1LL << std::min(doublings_, 5));
    decision.delay = std::min<std::chrono::milliseconds>(doubled, longestDelay);
    if (decision.delay < longestDelay) ++doublings_;
    return decision;
}

void RestartSchedule::onRestart(Clock::time_point now) { restarts_.push_back(now); }

namespace {

// The restarter that daemonEnded reaches; its own lock orders a report
// against the restarter's end.
std::mutex activeMutex;
InstanceRestarter* activeRestarter = nullptr;

std::string seconds(std::chrono::milliseconds delay) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + " s";
}

}  // namespace

InstanceRestarter::InstanceRestarter(std::function<void(InstanceRecord&)> stopAndFinalize,
                                     std::function<bool(InstanceRecord&)> initializeAndStart)
    : stopAndFinalize_(std::move(stopAndFinalize)),
      initializeAndStart_(std::move(initializeAndStart)),
      hostStartedAt_(RestartSchedule::Clock::now()) {
    std::lock_guard<std::mutex> lock(activeMutex);
    activeRestarter = this;
}

InstanceRestarter::~InstanceRestarter() { shutdown(); }

void InstanceRestarter::start() {
    hostStartedAt_ = RestartSchedule::Clock::now();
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
    const auto now = RestartSchedule::Clock::now();
    History& history = histories_.try_emplace(&record, History{{}, hostStartedAt_}).first->second;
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

void InstanceRestarter::afterFailure(InstanceRecord& record) {
    const auto now = RestartSchedule::Clock::now();
    History& history = histories_.try_emplace(&record, History{{}, hostStartedAt_}).first->second;
    const RestartSchedule::Decision decision = history.schedule.onFailure(history.startedAt, now);
    if (decision.giveUp) {
        {
            std::lock_guard<std::mutex> lock(InstanceRegistry::get().mutex());
            record.restartsAbandoned = true;
        }
        logLine(record.label, "restart",
                "given up: " + std::to_string(RestartSchedule::restartLimit) + " restarts within " +
                    std::to_string(RestartSchedule::limitWindow.count()) +
                    " s; the instance stays stopped");
        return;
    }
    logLine(record.label, "restart", "in " + seconds(decision.delay));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) plans_.push_back({&record, false, now + decision.delay});
}

}  // namespace refhost
