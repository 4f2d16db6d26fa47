// Raw abstract Unix-domain sockets for tests that must see or write the
// bytes themselves, without Thrift in between.
#ifndef MARLET_TESTS_RPC_RAW_SOCKET_H
#define MARLET_TESTS_RPC_RAW_SOCKET_H

#include <chrono>
#include <string>

namespace rpctest {

class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(int fd) : fd_(fd) {}
    RawSocket(RawSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawSocket& operator=(RawSocket&& other) noexcept;
    ~RawSocket();

    // Connects with the address length given: the name padded to the whole
    // path field (full) or just the name's bytes.
    static RawSocket connectTo(const std::string& name, bool fullStructure = true);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool send(const std::string& bytes);
    // Whatever arrives until timeout, or until the peer closes.
    std::string receive(std::chrono::milliseconds timeout);
    // Exactly n bytes, or fewer when the peer closes or timeout passes.
    std::string receiveExactly(size_t n, std::chrono::milliseconds timeout);
    // True when the peer closes within timeout (anything sent is dropped).
    bool closedByPeer(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
};

// A listening socket bound with the full address structure.
class RawListener {
public:
    explicit RawListener(const std::string& name);
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    bool listening() const { return fd_ >= 0; }
    RawSocket accept(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
};

// True when a socket can be bound to the name right now.
bool nameIsFree(const std::string& name);

}  // namespace rpctest

#endif
