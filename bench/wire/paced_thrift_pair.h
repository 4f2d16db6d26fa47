// The floor of one call per measurement: the bare Thrift server and the
// bare unbuffered client (the shape of the product's client), the client
// calling adjustTime at a fixed rate.  Both run as threads of this process;
// the CPU time of the client's thread and of the server's connection
// thread is each read from that thread's own clock.
#ifndef MARLET_BENCH_PACED_THRIFT_PAIR_H
#define MARLET_BENCH_PACED_THRIFT_PAIR_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace bench {

class BareThriftServer;
class ClockRecordingHandler;

class PacedThriftPair {
public:
    // Listens at path, connects and calls every intervalNanoseconds until
    // destroyed; throws when the server does not listen.
    PacedThriftPair(const std::string& path, int64_t intervalNanoseconds);
    ~PacedThriftPair();
    PacedThriftPair(const PacedThriftPair&) = delete;
    PacedThriftPair& operator=(const PacedThriftPair&) = delete;

    uint64_t calls() const { return calls_; }
    // CPU time so far; -1 until the first call.
    int64_t clientCpuNanoseconds();
    int64_t serverCpuNanoseconds();

private:
    void call(const std::string& path, int64_t intervalNanoseconds);

    std::string path_;
    std::shared_ptr<ClockRecordingHandler> handler_;
    std::unique_ptr<BareThriftServer> server_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> clientClockKnown_{false};
    std::atomic<uint64_t> calls_{0};
    clockid_t clientClock_ = CLOCK_THREAD_CPUTIME_ID;
    std::thread client_;
};

}  // namespace bench

#endif
