// Raw sockets for the RPC tests.
#include "tests/rpc/raw_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace rpctest {
namespace {

socklen_t fillAddress(sockaddr_un* address, const std::string& name, bool fullStructure) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    const size_t length =
        name.size() < sizeof address->sun_path ? name.size() : sizeof address->sun_path;
    std::memcpy(address->sun_path, name.data(), length);
    return fullStructure ? static_cast<socklen_t>(sizeof *address)
                         : static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
}

bool readable(int fd, std::chrono::milliseconds timeout) {
    pollfd entry = {fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

}  // namespace

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RawSocket::~RawSocket() {
    if (fd_ >= 0) close(fd_);
}

RawSocket RawSocket::connectTo(const std::string& name, bool fullStructure) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return RawSocket();
    sockaddr_un address;
    socklen_t length = fillAddress(&address, name, fullStructure);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return RawSocket();
    }
    return RawSocket(fd);
}

bool RawSocket::send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string RawSocket::receive(std::chrono::milliseconds timeout) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(fd_, left)) return bytes;
        char chunk[4096];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return bytes;
        bytes.append(chunk, static_cast<size_t>(n));
    }
}

std::string RawSocket::receiveExactly(size_t n, std::chrono::milliseconds timeout) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(fd_, left)) break;
        char chunk[4096];
        size_t want = n - bytes.size() < sizeof chunk ? n - bytes.size() : sizeof chunk;
        ssize_t got = recv(fd_, chunk, want, 0);
        if (got <= 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
}

bool RawSocket::closedByPeer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(fd_, left)) return false;
        char chunk[256];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

RawListener::RawListener(const std::string& name) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un address;
    socklen_t length = fillAddress(&address, name, true);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
}

RawListener::~RawListener() {
    if (fd_ >= 0) close(fd_);
}

RawSocket RawListener::accept(std::chrono::milliseconds timeout) {
    if (fd_ < 0 || !readable(fd_, timeout)) return RawSocket();
    return RawSocket(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

bool nameIsFree(const std::string& name) {
    RawListener probe(name);
    return probe.listening();
}

}  // namespace rpctest
