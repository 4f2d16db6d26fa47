// kill(2) for the test binary: records, then sends through the system call.
#include "tests/plugin/signal_recorder.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

namespace signalrecorder {
namespace {

// Takes the place of kill in the test binary: a call is appended to a mutex-guarded list and then
// sent on to the kernel. Readers get copies, in the order the calls were recorded.
std::mutex& recordMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<SentSignal>& sent() {
    static std::vector<SentSignal> list;
    return list;
}

}  // namespace

std::vector<SentSignal> sentTo(pid_t pid) {
    std::lock_guard<std::mutex> lock(recordMutex());
    std::vector<SentSignal> matching;
    for (const SentSignal& s : sent()) {
        if (s.pid == pid) matching.push_back(s);
    }
    return matching;
}

std::vector<SentSignal> all() {
    std::lock_guard<std::mutex> lock(recordMutex());
    return sent();
}

}  // namespace signalrecorder

extern "C" __attribute__((visibility("default"))) int kill(pid_t pid, int signal) {
    {
        std::lock_guard<std::mutex> lock(signalrecorder::recordMutex());
        signalrecorder::sent().push_back({pid, signal});
    }
    // Calling kill here would re-enter this function. A signal that the kernel refuses stays
    // recorded.
    return static_cast<int>(syscall(SYS_kill, pid, signal));
}
