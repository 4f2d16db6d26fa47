// The client sleeps to absolute ticks, so a slow call does not shift the
// ones after it.
#include "bench/wire/paced_thrift_pair.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "bench/gen-cpp/trsubproc.h"
#include "bench/harness/monotonic_clock.h"
#include "bench/harness/thread_clock.h"
#include "bench/wire/bare_thrift_client.h"
#include "bench/wire/bare_thrift_server.h"

namespace bench {

// The generated empty handler, which notes the clock of the thread that
// serves the connection at its first call.
class ClockRecordingHandler : public trsubproc::trsubprocNull {
public:
    void adjustTime(const int64_t, const int64_t) override {
        if (!known) {
            clock = currentThreadCpuClock();
            known = true;
        }
    }
    int64_t cpuNanoseconds() const { return known ? cpuNanosecondsOfClock(clock) : -1; }

private:
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    std::atomic<bool> known{false};
};

PacedThriftPair::PacedThriftPair(const std::string& path, int64_t intervalNanoseconds)
    : path_(path), handler_(std::make_shared<ClockRecordingHandler>()) {
    // Thrift's server socket leaves its file behind, and cannot bind over it.
    unlink(path.c_str());
    server_ = std::make_unique<BareThriftServer>(path, handler_);
    client_ = std::thread([this, path, intervalNanoseconds] { call(path, intervalNanoseconds); });
}

PacedThriftPair::~PacedThriftPair() {
    stopping_ = true;
    client_.join();
    server_->stop();
    unlink(path_.c_str());
}

int64_t PacedThriftPair::clientCpuNanoseconds() {
    return clientClockKnown_ ? cpuNanosecondsOfClock(clientClock_) : -1;
}

int64_t PacedThriftPair::serverCpuNanoseconds() { return handler_->cpuNanoseconds(); }

void PacedThriftPair::call(const std::string& path, int64_t intervalNanoseconds) {
    clientClock_ = currentThreadCpuClock();
    clientClockKnown_ = true;
    try {
        BareThriftClient client(path, false);
        int64_t tick = monotonicNanoseconds();
        while (!stopping_) {
            client.adjustTime();
            ++calls_;
            tick += intervalNanoseconds;
            const timespec at{static_cast<time_t>(tick / 1000000000),
                              static_cast<long>(tick % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "paced Thrift client: %s\n", failure.what());
    }
}

}  // namespace bench
