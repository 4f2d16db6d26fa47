// Restarting instances whose daemon ended: the backoff between attempts,
// the limit after which the host gives up, and the thread that does it.
//
// The watchdog reports an ended daemon from inside its kozel_setTRQuality
// call, and kozeltr_stop joins that very thread, so the report only queues
// the instance here; the restart runs on the restarter's own thread.
#ifndef MARLET_TOOLS_REFERENCE_HOST_INSTANCE_RESTARTS_H
#define MARLET_TOOLS_REFERENCE_HOST_INSTANCE_RESTARTS_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace refhost {

struct InstanceRecord;

// When to start an instance again after its daemon ended: 1 s, doubling
// up to 30 s; a run longer than 30 s starts the doubling anew.  After 5
// restarts within 300 s the next failure gives up, as systemd's start
// limit does for a unit.
class RestartSchedule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds firstDelay{1};
    static constexpr std::chrono::seconds longestDelay{30};
    static constexpr int restartLimit = 5;
    static constexpr std::chrono::seconds limitWindow{300};

    struct Decision {
        bool giveUp = false;
        std::chrono::milliseconds delay{0};
    };

    // The daemon that was started at startedAt ended at now.
    Decision onFailure(Clock::time_point startedAt, Clock::time_point now);
    // The instance was started again at now.
    void onRestart(Clock::time_point now);

private:
    int doublings_ = 0;
    std::deque<Clock::time_point> restarts_;
};

class InstanceRestarter {
public:
    // stopAndFinalize and initializeAndStart act on the plug-in; the
    // latter is false when the instance did not start.
    InstanceRestarter(std::function<void(InstanceRecord&)> stopAndFinalize,
                      std::function<bool(InstanceRecord&)> initializeAndStart);
    ~InstanceRestarter();
    InstanceRestarter(const InstanceRestarter&) = delete;
    InstanceRestarter& operator=(const InstanceRestarter&) = delete;

    // Reports are queued from construction on, while the host starts its
    // instances; they are acted on from start() on, once the host has
    // finished initializing (the plug-in's initialize must not run at the
    // same time as another initialize or finalize).
    void start();
    // Ends the thread after the restart in progress, if any; later
    // requests are ignored.
    void shutdown();

    // Called from the watchdog's report (with the registry's lock held):
    // returns at once, whatever the restarter is doing.
    static void daemonEnded(InstanceRecord* record);

private:
    struct Plan {
        InstanceRecord* record;
        bool retire;  // stop and finalize first (the daemon just ended)
        RestartSchedule::Clock::time_point due;
    };
    struct History {
        RestartSchedule schedule;
        RestartSchedule::Clock::time_point startedAt;
    };

    void request(InstanceRecord* record);
    void run();
    void carryOut(const Plan& plan);
    void afterFailure(InstanceRecord& record);

    std::function<void(InstanceRecord&)> stopAndFinalize_;
    std::function<bool(InstanceRecord&)> initializeAndStart_;
    std::mutex mutex_;  // never held while the registry's lock is taken
    std::condition_variable wake_;
    std::vector<Plan> plans_;
    std::map<InstanceRecord*, History> histories_;  // the thread's own
    RestartSchedule::Clock::time_point hostStartedAt_;  // set before the thread runs
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace refhost

#endif
