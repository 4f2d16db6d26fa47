// Request/reply exchange with ptp4l over its Unix-domain management socket.
#include "tools/ptpd_wrapper/linuxptp/management_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace ptpd::linuxptp {

namespace {

constexpr size_t maxDatagram = 1500;
constexpr size_t maxKeptNotifications = 64;

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        throw std::system_error(ENAMETOOLONG, std::generic_category(),
                                "socket path \"" + path + "\" does not fit a Unix socket address");
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// ptp4l only logs the requester's identity; the process id keeps clients of
// different daemons apart in its log.
PortIdentity clientIdentity() {
    PortIdentity identity;
    uint32_t pid = static_cast<uint32_t>(getpid());
    identity.clock = {0x6d,
                      0x61,
                      0x72,
                      0x6c,
                      static_cast<uint8_t>(pid >> 24),
                      static_cast<uint8_t>(pid >> 16),
                      static_cast<uint8_t>(pid >> 8),
                      static_cast<uint8_t>(pid)};
    identity.port = 1;
    return identity;
}

}  // namespace

ManagementClient::ManagementClient(std::string serverPath, std::string ownPath,
                                   ManagementHeader header)
    : serverPath_(std::move(serverPath)),
      ownPath_(std::move(ownPath)),
      identity_(clientIdentity()),
      header_(header) {
    sockaddr_un own = unixAddress(ownPath_);
    unixAddress(serverPath_);
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    ::unlink(ownPath_.c_str());
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
        int error = errno;
        ::close(socket_);
        throw std::system_error(error, std::generic_category(), "bind " + ownPath_);
    }
}

ManagementClient::~ManagementClient() {
    ::close(socket_);
    ::unlink(ownPath_.c_str());
}

std::vector<uint8_t> ManagementClient::get(uint16_t id, std::chrono::milliseconds timeout) {
    return exchange(ManagementAction::get, id, {}, timeout);
}

std::vector<uint8_t> ManagementClient::set(uint16_t id, const std::vector<uint8_t>& data,
                                           std::chrono::milliseconds timeout) {
    return exchange(ManagementAction::set, id, data, timeout);
}

std::vector<uint8_t> ManagementClient::exchange(ManagementAction action, uint16_t id,
                                                const std::vector<uint8_t>& data,
                                                std::chrono::milliseconds timeout) {
    ManagementRequest request;
    request.action = action;
    request.id = id;
    request.data = data;
    // ptp4l's first notification carries sequence id 0: requests never use
    // it (later notifications count on from there).
    if (nextSequenceId_ == 0) nextSequenceId_ = 1;
    request.sequenceId = nextSequenceId_++;
    request.source = identity_;
    request.header = header_;
    send(encodeManagementRequest(request));

    const std::string what = managementIdName(id);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        std::optional<std::vector<uint8_t>> datagram =
            receive(std::max(left, std::chrono::milliseconds(0)));
        if (!datagram) throw ManagementError("no reply from ptp4l to " + what);
        ManagementReply reply;
        try {
            reply = decodeManagementReply(datagram->data(), datagram->size());
        } catch (const MessageFormatError& error) {
            throw ManagementError("malformed reply from ptp4l to " + what + ": " + error.what());
        }
        bool answersRequest = reply.sequenceId == request.sequenceId && reply.id == id &&
                              (reply.action == ManagementAction::response ||
                               reply.action == ManagementAction::acknowledge);
        if (!answersRequest) {
            // A late reply to an earlier request lands here too; keep the
            // backlog bounded for a caller that never drains it.
            if (notifications_.size() >= maxKeptNotifications) notifications_.pop_front();
            notifications_.push_back(std::move(reply));
            continue;
        }
        lastReply_ = std::move(*datagram);
        if (reply.isError) {
            throw ManagementError(
                "ptp4l refused " + what + ": " + managementErrorName(reply.errorId), true,
                reply.errorId);
        }
        return std::move(reply.data);
    }
}

std::optional<ManagementReply> ManagementClient::nextNotification(std::chrono::milliseconds wait) {
    if (notifications_.empty()) {
        std::optional<std::vector<uint8_t>> datagram = receive(wait);
        if (!datagram) return std::nullopt;
        try {
            return decodeManagementReply(datagram->data(), datagram->size());
        } catch (const MessageFormatError& error) {
            throw ManagementError(std::string("malformed notification from ptp4l: ") +
                                  error.what());
        }
    }
    ManagementReply reply = std::move(notifications_.front());
    notifications_.pop_front();
    return reply;
}

void ManagementClient::send(const std::vector<uint8_t>& datagram) {
    // Connected once ptp4l listens: the kernel then resolves its path once,
    // not on every request, and takes datagrams from nobody else.
    if (!connected_) {
        sockaddr_un server = unixAddress(serverPath_);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            throw ManagementError("cannot send to ptp4l at " + serverPath_ + ": " +
                                  std::strerror(errno));
        }
        connected_ = true;
    }
    // Never waits: a ptp4l that reads nothing (stopped, say) has a full
    // queue after a few requests, and a blocking send would hold the
    // engine there for as long as ptp4l is stopped.
    if (::send(socket_, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        int error = errno;
        // A new socket at the same path is found again by the next request.
        if (error == ECONNREFUSED) connected_ = false;
        throw ManagementError("cannot send to ptp4l at " + serverPath_ + ": " +
                              std::strerror(error));
    }
}

std::optional<std::vector<uint8_t>> ManagementClient::receive(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        pollfd entry{socket_, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
        if (ready == 0) return std::nullopt;
        std::vector<uint8_t> buffer(maxDatagram);
        ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got < 0) throw std::system_error(errno, std::generic_category(), "recv");
        buffer.resize(static_cast<size_t>(got));
        return buffer;
    }
}

}  // namespace ptpd::linuxptp
