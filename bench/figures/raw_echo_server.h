// The server end of the raw ping-pong: it accepts one client and answers
// each request of a call's size with a reply of that call's size, the
// setTRQuality and adjustTime sizes in turn, as the client sends them.
#ifndef MARLET_BENCH_RAW_ECHO_SERVER_H
#define MARLET_BENCH_RAW_ECHO_SERVER_H

#include <string>
#include <thread>

#include "bench/wire/wire_sizes.h"

namespace bench {

class RawEchoServer {
public:
    // Listens at once; throws std::runtime_error when it cannot.
    RawEchoServer(const std::string& path, const WireSizes& sizes);
    ~RawEchoServer();
    RawEchoServer(const RawEchoServer&) = delete;
    RawEchoServer& operator=(const RawEchoServer&) = delete;

private:
    void serve();

    int listening;
    WireSizes sizes;
    std::thread thread;
};

}  // namespace bench

#endif
