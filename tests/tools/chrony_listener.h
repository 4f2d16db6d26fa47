// chronyd's SOCK socket as a test's own: a datagram socket bound in a
// folder of the test's, read on a thread of its own so that the host never
// finds it full; counts the datagrams of a sample's size.
#ifndef MARLET_TESTS_TOOLS_CHRONY_LISTENER_H
#define MARLET_TESTS_TOOLS_CHRONY_LISTENER_H

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace chronytest {

class ChronyListener {
public:
    static constexpr ssize_t sampleSize = 40;  // chronyd's struct sock_sample on x86-64

    explicit ChronyListener(const std::string& path) : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        reader_ = std::thread([this] {
            char buffer[256];
            while (!stop_.load()) {
                if (recv(fd_, buffer, sizeof buffer, 0) == sampleSize) ++samples_;
            }
        });
    }
    ~ChronyListener() {
        stop_.store(true);
        reader_.join();
        close(fd_);
    }
    ChronyListener(const ChronyListener&) = delete;
    ChronyListener& operator=(const ChronyListener&) = delete;

    bool bound() const { return bound_; }
    int samples() const { return samples_.load(); }

private:
    int fd_;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> samples_{0};
    std::thread reader_;
};

}  // namespace chronytest

#endif
