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

#include "tools/reference_host/restart_policy.h"

namespace refhost {

struct InstanceRecord;

// When to start an instance again after its daemon ended: the policy's
// first delay (1 s by default), doubling up to its longest (30 s); a run
// longer than the longest delay starts the doubling anew.  After burst
// restarts (5) within the interval (300 s) the next failure gives up, as
// systemd's start limit does for a unit.
class RestartSchedule {
public:
    using Clock = std::chrono::steady_clock;

    struct Decision {
        bool giveUp = false;
        std::chrono::microseconds delay{0};
    };

    explicit RestartSchedule(const RestartPolicy& policy = RestartPolicy{});

    // The daemon that was started at startedAt ended at now.
    Decision onFailure(Clock::time_point startedAt, Clock::time_point now);
    // The instance was started again at now.
    void onRestart(Clock::time_point now);

private:
    std::chrono::microseconds firstDelay_;
    std::chrono::microseconds longestDelay_;
    int burst_;
    std::chrono::microseconds interval_;
    std::chrono::microseconds nextDelay_;
    std::deque<Clock::time_point> restarts_;
};

class InstanceRestarter {
public:
    // stopAndFinalize and initializeAndStart act on the plug-in; the
    // latter is false when the instance did not start.  timeScale (1, or
    // less in a test) shrinks every wait and the interval with it: the
    // schedule runs on nominal time, real time divided by the scale.
    InstanceRestarter(const RestartPolicy& policy, double timeScale,
                      std::function<void(InstanceRecord&)> stopAndFinalize,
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
    History& historyOf(InstanceRecord& record);  // made on first use
    RestartSchedule::Clock::time_point nominalNow() const;

    RestartPolicy policy_;
    double timeScale_;
    RestartSchedule::Clock::time_point origin_;  // where real and nominal time meet
    std::function<void(InstanceRecord&)> stopAndFinalize_;
    std::function<bool(InstanceRecord&)> initializeAndStart_;
    std::mutex mutex_;  // never held while the registry's lock is taken
    std::condition_variable wake_;
    std::vector<Plan> plans_;
    std::map<InstanceRecord*, History> histories_;      // the thread's own
    RestartSchedule::Clock::time_point hostStartedAt_;  // nominal, set before the thread runs
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace refhost

#endif
