// The metrics endpoint under connections that any local user can open:
// hundreds of idle ones and a client that sends its header a line at a
// time.  Scrapes must still be answered within seconds.  Loopback only;
// every wait is bounded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/reference_host/metrics.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int idleConnections = 300;

class Socket {
public:
    explicit Socket(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // A server that does not accept leaves the backlog full, and a
        // connect would wait for minutes: bounded, it fails instead.
        const timeval bound{3, 0};
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

    bool connected() const { return fd_ >= 0; }

    bool send(const std::string& text) const {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    // Appends what arrives within wait to received; true once the peer has
    // closed the connection.
    bool readFor(std::chrono::milliseconds wait, std::string& received) const {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
        char chunk[4096];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n > 0) received.append(chunk, static_cast<size_t>(n));
        return n <= 0;
    }

private:
    int fd_;
};

int portOf(const std::string& url) {
    const size_t colon = url.rfind(':');
    return std::stoi(url.substr(colon + 1, url.find('/', colon) - colon - 1));
}

// The whole response to GET /metrics, or what came before the deadline.
std::string scrape(int port, Clock::time_point deadline) {
    Socket socket(port);
    std::string response;
    if (!socket.connected() || !socket.send("GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n")) {
        return response;
    }
    while (Clock::now() < deadline && !socket.readFor(100ms, response)) {
    }
    return response;
}

// Sends a request line and then one header line every 200 ms, never the
// blank line that ends the header, until the server closes or stop is set.
class Slowloris {
public:
    explicit Slowloris(int port) : socket_(port) {
        thread_ = std::thread([this] { run(); });
    }
    ~Slowloris() {
        stop_ = true;
        thread_.join();
    }
    bool dropped() const { return dropped_; }
    bool connected() const { return socket_.connected(); }
    // What the server answered before it closed; read once dropped().
    const std::string& answer() const { return answer_; }

private:
    void run() {
        if (!socket_.send("GET /metrics HTTP/1.1\r\nHost: localhost\r\n")) return;
        const auto giveUp = Clock::now() + 30s;
        for (int line = 0; !stop_ && Clock::now() < giveUp; ++line) {
            if (socket_.readFor(200ms, answer_) ||
                !socket_.send("X-Slow-" + std::to_string(line) + ": 1\r\n")) {
                dropped_ = true;
                return;
            }
        }
    }

    Socket socket_;
    std::string answer_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> dropped_{false};
    std::thread thread_;
};

TEST(MetricsUnderAbuse, AScrapeIsAnsweredWhileIdleConnectionsAndASlowlorisAreHeld) {
    refhost::MetricsServer server("127.0.0.1:0");
    const int port = portOf(server.url());
    std::vector<Socket> idle;
    for (int i = 0; i < idleConnections; ++i) {
        idle.emplace_back(port);
        ASSERT_TRUE(idle.back().connected()) << "connection " << i;
    }
    Slowloris slowloris(port);
    ASSERT_TRUE(slowloris.connected());

    const auto start = Clock::now();
    const std::string response = scrape(port, start + 15s);
    const auto took = Clock::now() - start;
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response.substr(0, 200);
    EXPECT_NE(response.find("exposer_scrapes_total"), std::string::npos)
        << response.substr(0, 2000);
    EXPECT_LT(took, 5s) << std::chrono::duration<double>(took).count() << " s";
    RecordProperty(
        "scrape_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    // The request timeout drops the slow client and every idle connection,
    // so none of them keeps a worker for long.
    const auto deadline = Clock::now() + 10s;
    while (!slowloris.dropped() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(slowloris.dropped());
    if (slowloris.dropped() && !slowloris.answer().empty()) {
        EXPECT_EQ(slowloris.answer().substr(0, 5), "HTTP/") << slowloris.answer().substr(0, 200);
        EXPECT_EQ(slowloris.answer().substr(8, 5), " 400 ") << slowloris.answer().substr(0, 200);
    }
    int closed = 0;
    for (const Socket& socket : idle) {
        std::string ignored;
        while (!socket.readFor(100ms, ignored) && Clock::now() < deadline) {
        }
        if (Clock::now() < deadline) ++closed;
    }
    EXPECT_EQ(closed, idleConnections);
}

// A header larger than the request bound is answered with an error at
// once instead of being gathered in memory.
TEST(MetricsUnderAbuse, AnOversizedRequestIsRefused) {
    refhost::MetricsServer server("127.0.0.1:0");
    Socket socket(portOf(server.url()));
    ASSERT_TRUE(socket.connected());
    const std::string request =
        "GET /metrics HTTP/1.0\r\nHost: localhost\r\nX-Large: " + std::string(64 * 1024, 'x') +
        "\r\n\r\n";
    socket.send(request);  // the server may close before it has read it all
    std::string response;
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline && !socket.readFor(100ms, response)) {
    }
    EXPECT_LT(Clock::now(), deadline) << "the connection was closed";
    EXPECT_EQ(response.substr(0, 5), "HTTP/") << response.substr(0, 200);
    ASSERT_GE(response.size(), 13u);
    EXPECT_EQ(response[9], '4') << response.substr(0, 200);
    EXPECT_EQ(response.find("exposer_scrapes_total"), std::string::npos);
}

}  // namespace
