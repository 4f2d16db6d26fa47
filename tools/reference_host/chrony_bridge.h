// Feeding chronyd: each adjustment of the selected instance, while it is
// SLAVE, becomes one sample on chronyd's SOCK reference-clock socket
// ("refclock SOCK PATH" in chrony.conf).
#ifndef MARLET_TOOLS_REFERENCE_HOST_CHRONY_BRIDGE_H
#define MARLET_TOOLS_REFERENCE_HOST_CHRONY_BRIDGE_H

#include <sys/time.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace refhost {

// One datagram as chronyd's SOCK driver reads it (refclock_sock.c in
// chrony's sources).  chronyd drops, without a log line, a datagram of any
// other size, with another magic, or with a leap value outside 0..2.
struct ChronySockSample {
    struct timeval tv;  // when the offset was measured, on the system clock
    double offset;      // reference time minus system time, in seconds
    int pulse;          // nonzero for a PPS edge without its seconds; never here
    int leap;           // a ChronyLeap value
    int padding;
    int magic;  // chronySockMagic
};

constexpr int chronySockMagic = 0x534f434b;  // "SOCK"

enum ChronyLeap { chronyLeapNone = 0, chronyLeapInsert = 1, chronyLeapDelete = 2 };

// The sample for one adjustTime.  tkNanos - trNanos is the local clock's
// offset from the reference, positive when the local clock is ahead;
// chronyd wants the opposite, the correction that takes the system time
// to the reference time, so the sample's offset is trNanos - tkNanos.
ChronySockSample chronySample(int64_t trNanos, int64_t tkNanos, ChronyLeap leap);

// The leap state an instance's metadata announces: "leap61" true is an
// inserted second, "leap59" true a deleted one (the PTP time-properties
// flags); none when the metadata has neither.
ChronyLeap leapInMetaData(const std::string& jsonMetaData);

// The engine an instance's metadata names ("engine"), empty when none.
std::string engineInMetaData(const std::string& jsonMetaData);

// The engine whose time is made up: its samples reach chronyd only when
// the host is told to allow them.
constexpr const char* simulatedEngine = "simulated";

// Why a failed send failed, as the log and the status say it: the error,
// and for EACCES the path and the user who may not write it; "chronyd not
// running?" only where the socket is missing or nobody reads it.
std::string sendFailureText(int error, const std::string& path);

// The socket's side in the reference host.  chronyd creates the socket
// when it starts and recreates it when it restarts, so each sample is sent
// to the path afresh; a chronyd that is not there costs one log line when
// it goes and one when it is back, however many samples are lost between,
// and a new cause of failure one more.
class ChronyBridge {
public:
    // The process's bridge; inactive until configured with a path.
    static ChronyBridge& get();
    ChronyBridge() = default;
    ~ChronyBridge();
    ChronyBridge(const ChronyBridge&) = delete;
    ChronyBridge& operator=(const ChronyBridge&) = delete;

    void configure(const std::string& socketPath, bool allowSimulatedTime = false);
    bool active() const { return !path_.empty(); }

    // Sends one sample for the instance (its label names the source in
    // the log when the source changes) when its engine, from its metadata,
    // may feed chronyd: a named engine other than the simulated one, or
    // any named engine when simulated time is allowed.  A sample of an
    // instance whose engine is not known yet is refused too, so that no
    // sample of unknown origin reaches chronyd.  Safe from any thread.
    void offer(const std::string& label, const std::string& engine, const ChronySockSample& sample);
    // Sends one sample whatever its origin.
    void send(const std::string& label, const ChronySockSample& sample);

    int samplesSent() const;
    int samplesLost() const;     // sends that failed
    int samplesRefused() const;  // never sent: simulated or of an unknown engine
    // "chrony sent 12, failed 3 (Connection refused (chronyd not running?))",
    // with ", refused 4" when samples were refused.
    std::string statusText() const;

private:
    enum class Reach { unknown, reachable, unreachable };

    void sendLocked(const std::string& label, const ChronySockSample& sample);
    void noteOutcome(const std::string& label, int error);
    void noteRefused(const std::string& label, const std::string& engine);

    std::string path_;
    bool allowSimulated_ = false;
    int fd_ = -1;
    mutable std::mutex mutex_;
    Reach reach_ = Reach::unknown;
    std::string lastError_;
    std::string source_;
    std::set<std::string> refusedSources_;
    int sent_ = 0;
    int lost_ = 0;
    int refused_ = 0;
};

}  // namespace refhost

#endif
