// The engine's end of ptp4l's slave event monitor: a Unix datagram socket in
// the run directory, read by the engine itself while it waits, and by a
// thread of the listener's own whenever the engine is held up.
//
// ptp4l sends each record with a blocking send: a listener that fell behind
// would hold ptp4l itself (and its next Syncs) back.  Handing every record
// from a reading thread to the engine costs a thread wake-up per Sync, so
// the engine polls the socket together with its other work and reads it
// itself; the thread only checks, every standInCheck, whether the engine is
// neither waiting nor has read for that long (a management request waiting
// for ptp4l, a slow disk) and then reads in its place until the engine is
// back.  A slow host never holds the engine: the host link has a thread of
// its own.  Connected back to ptp4l's socket, the listener lets ptp4l queue
// up to its send buffer (hundreds of records, seconds at 128 Syncs/s)
// instead of the kernel's max_dgram_qlen (10 in a new network namespace),
// and the kernel refuses datagrams from any other socket.  The queue is far
// larger than anything ptp4l would buffer; what does not fit is dropped and
// counted, never silently.  The socket file is mode 0600 and lives in a
// directory only this user may write: no other user can reach it.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MONITOR_LISTENER_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_MONITOR_LISTENER_H

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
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

    // How long the engine may go without reading before the thread reads
    // in its place; also how often the thread looks.
    static constexpr std::chrono::milliseconds standInCheck{200};

    // For the engine's wait: the socket itself and the thread's signal that
    // it queued records; either readable means take() has records.
    int socketDescriptor() const { return socketFd_; }
    int queuedDescriptor() const { return wakeFd_; }
    // Around the engine's wait on those descriptors: while it waits, it
    // wakes for ptp4l's records itself and the thread leaves them to it.
    void engineWaits();
    void engineWoke();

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
    // Neither waiting nor reading for standInCheck.
    bool engineHeldUp() const;
    void noteEngine();
    // Reads what the socket holds now into the queue; the caller holds mutex_.
    // fromThread: records it queued are signalled on queuedDescriptor().
    void readAvailable(bool fromThread);
    bool fromPtp4l(const sockaddr_un& sender, socklen_t senderSize) const;
    void accept(const uint8_t* bytes, size_t size);

    std::string path_;
    std::string ptp4lSocket_;
    size_t capacity_;
    int socketFd_ = -1;
    int wakeFd_ = -1;  // the engine's: the thread queued records
    int stopFd_ = -1;  // the thread's: end
    std::atomic<bool> engineWaiting_{false};
    std::atomic<int64_t> engineSeenNs_;  // steady clock, last wait or read
    std::mutex mutex_;
    std::deque<MonitorRecord> queue_;
    bool signalled_ = false;  // wakeFd_ holds a count; under mutex_
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> refused_{0};
    std::thread thread_;
};

}  // namespace ptpd::linuxptp

#endif
