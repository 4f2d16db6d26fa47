// Reading ptp4l's slave event monitor: the engine's reads and the thread
// that stands in for it.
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

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

MonitorListener::MonitorListener(std::string path, std::string ptp4lSocket, size_t capacity)
    : path_(std::move(path)),
      ptp4lSocket_(std::move(ptp4lSocket)),
      capacity_(capacity),
      engineSeenNs_(steadyNowNs()) {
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

// While the engine waits it is never held up, whenever it last read.
void MonitorListener::engineWaits() { engineWaiting_.store(true, std::memory_order_release); }

void MonitorListener::engineWoke() {
    engineWaiting_.store(false, std::memory_order_release);
    noteEngine();
}

void MonitorListener::noteEngine() {
    engineSeenNs_.store(steadyNowNs(), std::memory_order_release);
}

bool MonitorListener::engineHeldUp() const {
    if (engineWaiting_.load(std::memory_order_acquire)) return false;
    const int64_t quiet = steadyNowNs() - engineSeenNs_.load(std::memory_order_acquire);
    return quiet >= std::chrono::nanoseconds(standInCheck).count();
}

std::vector<MonitorRecord> MonitorListener::take() {
    noteEngine();
    std::lock_guard<std::mutex> lock(mutex_);
    readAvailable(false);
    if (signalled_) {
        clear(wakeFd_);
        signalled_ = false;
    }
    std::vector<MonitorRecord> records(queue_.begin(), queue_.end());
    queue_.clear();
    return records;
}

// Looks every standInCheck whether the engine is held up, and while it is,
// waits on the socket and reads as soon as a datagram comes.  While the
// engine waits or reads itself, the thread leaves the socket alone: two
// readers woken by every record would cost more than one.
void MonitorListener::listen() {
    const int checkMs = static_cast<int>(standInCheck.count());
    bool standingIn = false;
    for (;;) {
        pollfd entries[2] = {{stopFd_, POLLIN, 0}, {socketFd_, POLLIN, 0}};
        if (::poll(entries, standingIn ? 2 : 1, checkMs) < 0 && errno != EINTR) return;
        if (entries[0].revents & POLLIN) return;
        standingIn = engineHeldUp();
        if (standingIn && (entries[1].revents & POLLIN)) {
            std::lock_guard<std::mutex> lock(mutex_);
            readAvailable(true);
        }
    }
}

// One recvmmsg takes what a wake-up finds (a record, mostly): a batch that
// did not fill up leaves the socket empty, so no second call is needed to
// learn that.
void MonitorListener::readAvailable(bool fromThread) {
    const size_t before = queue_.size();
    static constexpr unsigned batch = 16;
    uint8_t buffers[batch][datagramLimit];
    iovec pieces[batch];
    sockaddr_un senders[batch];
    mmsghdr messages[batch];
    for (;;) {
        for (unsigned i = 0; i < batch; ++i) {
            pieces[i] = {buffers[i], datagramLimit};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int received = ::recvmmsg(socketFd_, messages, batch, MSG_DONTWAIT, nullptr);
        if (received <= 0) break;  // EAGAIN: nothing more now
        for (int i = 0; i < received; ++i) {
            const msghdr& header = messages[i].msg_hdr;
            if ((header.msg_flags & MSG_TRUNC) || !fromPtp4l(senders[i], header.msg_namelen)) {
                ++refused_;
                continue;
            }
            accept(buffers[i], messages[i].msg_len);
        }
        if (received < static_cast<int>(batch)) break;
    }
    if (fromThread && queue_.size() != before && !signalled_) {
        signal(wakeFd_);
        signalled_ = true;
    }
}

bool MonitorListener::fromPtp4l(const sockaddr_un& sender, socklen_t senderSize) const {
    const size_t offset = offsetof(sockaddr_un, sun_path);
    if (senderSize <= offset) return false;
    const size_t pathSize = ::strnlen(sender.sun_path, senderSize - offset);
    return pathSize == ptp4lSocket_.size() &&
           std::memcmp(sender.sun_path, ptp4lSocket_.data(), pathSize) == 0;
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
