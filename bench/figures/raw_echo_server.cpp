// One connection, served on its own thread like a session's connection.
#include "bench/figures/raw_echo_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "bench/harness/abstract_socket.h"

namespace bench {

RawEchoServer::RawEchoServer(const std::string& path, const WireSizes& sizes)
    : listening(listenAt(path)), sizes(sizes) {
    if (listening < 0) throw std::runtime_error("raw echo server cannot listen");
    thread = std::thread([this] { serve(); });
}

RawEchoServer::~RawEchoServer() {
    // Wakes an accept still waiting; a served client ends the loop by
    // closing its end.
    shutdown(listening, SHUT_RDWR);
    thread.join();
    close(listening);
}

void RawEchoServer::serve() {
    const int client = accept(listening, nullptr, nullptr);
    if (client < 0) return;
    std::vector<char> buffer(sizes.largest(), '\0');
    const MessageSizes turns[2] = {sizes.setTRQuality, sizes.adjustTime};
    for (size_t turn = 0;; turn ^= 1) {
        if (!readFully(client, buffer.data(), turns[turn].request) ||
            !writeFully(client, buffer.data(), turns[turn].reply)) {
            break;
        }
    }
    close(client);
}

}  // namespace bench
