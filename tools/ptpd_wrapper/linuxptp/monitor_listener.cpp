// Reading ptp4l's slave event monitor on a thread of its own.
#include "tools/ptpd_wrapper/linuxptp/monitor_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ptpd::linuxptp {

namespace {

// A monitor message is 92 bytes; anything longer is not one.
constexpr size_t datagramLimit = 2048;

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "monitor socket " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

int checked(int result, const std::string& what) {
    if (result < 0) throw std::system_error(errno, std::generic_category(), what);
    return result;
}

void signal(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
}

void clear(int fd) {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t read = ::read(fd, &count, sizeof count);
}

}  // namespace

MonitorListener::MonitorListener(std::string path, std::string ptp4lSocket, size_t capacity)
    : path_(std::move(path)), ptp4lSocket_(std::move(ptp4lSocket)), capacity_(capacity) {
    const sockaddr_un address = addressOf(path_);
    socketFd_ =
        checked(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), "monitor socket");
    try {
        ::unlink(path_.c_str());
        checked(::bind(socketFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                "bind " + path_);
        // Sending needs write permission on the file: this user's alone.
        // (The umask is the process's: changing it here would race with
        // the files other threads write.)
        checked(::chmod(path_.c_str(), 0600), "chmod " + path_);
        wakeFd_ = checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd");
        stopFd_ = checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd");
        thread_ = std::thread([this] { listen(); });
    } catch (...) {
        ::close(socketFd_);
        if (wakeFd_ >= 0) ::close(wakeFd_);
        if (stopFd_ >= 0) ::close(stopFd_);
        ::unlink(path_.c_str());
        throw;
    }
}

MonitorListener::~MonitorListener() {
    signal(stopFd_);
    thread_.join();
    ::close(socketFd_);
    ::close(wakeFd_);
    ::close(stopFd_);
    ::unlink(path_.c_str());
}

bool MonitorListener::connectToPtp4l(std::string& whyNot) {
    const sockaddr_un address = addressOf(ptp4lSocket_);
    // Under the readers' lock: a datagram is read either before the socket
    // is connected (and checked by its sender) or after.
    std::lock_guard<std::mutex> lock(mutex_);
    if (::connect(socketFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    whyNot = "connect to " + ptp4lSocket_ + ": " + std::strerror(errno);
    return false;
}

std::vector<MonitorRecord> MonitorListener::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    readAvailable();
    clear(wakeFd_);
    std::vector<MonitorRecord> records(queue_.begin(), queue_.end());
    queue_.clear();
    return records;
}

// Blocks in poll only: reading and queueing never wait on the engine
// beyond the moment take() holds the queue.
void MonitorListener::listen() {
    pollfd entries[2] = {{socketFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(entries, 2, -1) < 0 && errno != EINTR) return;
        if (entries[1].revents & POLLIN) return;
        if (entries[0].revents & POLLIN) {
            std::lock_guard<std::mutex> lock(mutex_);
            readAvailable();
        }
    }
}

void MonitorListener::readAvailable() {
    const size_t before = queue_.size();
    uint8_t buffer[datagramLimit];
    for (;;) {
        sockaddr_un sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t size = ::recvfrom(socketFd_, buffer, sizeof buffer, MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (size < 0) break;  // EAGAIN: nothing more now
        const size_t pathSize =
            senderSize > offsetof(sockaddr_un, sun_path)
                ? ::strnlen(sender.sun_path, senderSize - offsetof(sockaddr_un, sun_path))
                : 0;
        if (static_cast<size_t>(size) > sizeof buffer ||
            std::string(sender.sun_path, pathSize) != ptp4lSocket_) {
            ++refused_;
            continue;
        }
        accept(buffer, static_cast<size_t>(size));
    }
    if (queue_.size() != before) signal(wakeFd_);
}

void MonitorListener::accept(const uint8_t* bytes, size_t size) {
    std::vector<MonitorRecord> records;
    try {
        records = decodeMonitorMessage(bytes, size);
    } catch (const MessageFormatError&) {
        ++refused_;
        return;
    }
    for (const MonitorRecord& record : records) {
        if (queue_.size() >= capacity_) {
            ++dropped_;
        } else {
            queue_.push_back(record);
        }
    }
}

}  // namespace ptpd::linuxptp
