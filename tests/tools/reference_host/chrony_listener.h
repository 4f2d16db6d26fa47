// chronyd's SOCK socket as a test's own: a datagram socket bound in a
// folder of the test's, read on a thread of its own so that the host never
// finds it full; counts the datagrams of a sample's size and keeps, for
// each, when it came and its leap field.
#ifndef MARLET_TESTS_TOOLS_REFERENCE_HOST_CHRONY_LISTENER_H
#define MARLET_TESTS_TOOLS_REFERENCE_HOST_CHRONY_LISTENER_H

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chronytest {

// One sample as it arrived.
struct ReceivedSample {
    std::chrono::steady_clock::time_point at;
    int leap;  // 0 none, 1 insert, 2 delete
};

class ChronyListener {
public:
    static constexpr ssize_t sampleSize = 40;  // chronyd's struct sock_sample on x86-64
    static constexpr size_t leapOffset = 28;   // after tv (16), offset (8) and pulse (4)

    explicit ChronyListener(const std::string& path)
        : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        reader_ = std::thread([this] {
            char buffer[256];
            while (!stop_.load()) {
                if (recv(fd_, buffer, sizeof buffer, 0) != sampleSize) continue;
                int leap = 0;
                std::memcpy(&leap, buffer + leapOffset, sizeof leap);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.push_back({std::chrono::steady_clock::now(), leap});
                }
                ++samples_;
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
    std::vector<ReceivedSample> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    int fd_;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> samples_{0};
    mutable std::mutex mutex_;
    std::vector<ReceivedSample> received_;
    std::thread reader_;
};

}  // namespace chronytest

#endif
