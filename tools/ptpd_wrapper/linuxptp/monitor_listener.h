// The engine's end of ptp4l's slave event monitor: a Unix datagram socket in
// the run directory and a thread that does nothing but read it and queue
// what it decodes.
//
// ptp4l sends each record with a blocking send: a listener that fell behind
// would hold ptp4l itself (and its next Syncs) back.  The thread reads as
// soon as a datagram comes, whatever the engine's own thread is waiting for
// (a slow host, a management request), and the queue it fills is far
// larger than anything ptp4l would buffer; what does not fit is dropped and
// counted, never silently.  Connected back to ptp4l's socket, the listener
// lets ptp4l queue up to its send buffer instead of the kernel's
// max_dgram_qlen (10 in a new network namespace), and the kernel refuses
// datagrams from any other socket.  The socket file is mode 0600 and lives
// in a directory only this user may write: no other user can reach it.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MONITOR_LISTENER_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MONITOR_LISTENER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/ptpd_wrapper/linuxptp/monitor_records.h"

namespace ptpd::linuxptp {

class MonitorListener {
public:
    // Records the queue holds for the engine: minutes of Syncs at 128/s.
    static constexpr size_t defaultCapacity = 65536;

    // Binds path (replacing a stale file there) and starts the thread; only
    // datagrams sent from ptp4lSocket's address are taken.  Throws
    // std::system_error when the socket cannot be made.
    MonitorListener(std::string path, std::string ptp4lSocket, size_t capacity = defaultCapacity);
    ~MonitorListener();
    MonitorListener(const MonitorListener&) = delete;
    MonitorListener& operator=(const MonitorListener&) = delete;

    // Connects to ptp4l's socket once it exists; false with whyNot when
    // that fails, and the sender's address is still checked.  A socket
    // connected to a ptp4l that ended would refuse its successor's
    // records: each ptp4l gets a listener of its own.
    bool connectToPtp4l(std::string& whyNot);

    // Readable while records wait; take() clears it.
    int descriptor() const { return wakeFd_; }
    // Every record queued so far, and those the socket holds now, in the
    // order ptp4l sent them.
    std::vector<MonitorRecord> take();

    // Records that did not fit the queue.
    uint64_t dropped() const { return dropped_; }
    // Datagrams from another sender, or that were not monitor messages.
    uint64_t refused() const { return refused_; }

    const std::string& path() const { return path_; }

private:
    void listen();
    // Reads what the socket holds now into the queue; the caller holds mutex_.
    void readAvailable();
    void accept(const uint8_t* bytes, size_t size);

    std::string path_;
    std::string ptp4lSocket_;
    size_t capacity_;
    int socketFd_ = -1;
    int wakeFd_ = -1;  // the engine's: records wait
    int stopFd_ = -1;  // the thread's: end
    std::mutex mutex_;
    std::deque<MonitorRecord> queue_;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> refused_{0};
    std::thread thread_;
};

}  // namespace ptpd::linuxptp

#endif
