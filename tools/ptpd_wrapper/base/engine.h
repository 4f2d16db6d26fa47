// The PTP engine behind ptpd_wrapper: the daemon's main loop knows only this
// interface, so a simulated engine and a real one (linuxptp) are
// interchangeable.  An engine runs PTP and reports what it sees through an
// EngineSink; the main loop relays the reports to the host.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_ENGINE_H
#define MARLET_TOOLS_PTPD_WRAPPER_ENGINE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ptpd {

// The daemon's command line as name/value pairs ("interface" -> "eth0", ...).
using CommandLine = std::map<std::string, std::string>;

// IEEE 1588 port states.
enum class PortState : uint8_t {
    initializing = 1,
    faulty = 2,
    disabled = 3,
    listening = 4,
    preMaster = 5,
    master = 6,
    passive = 7,
    uncalibrated = 8,
    slave = 9
};

// The standard's name of a port state: "SLAVE", "PRE_MASTER".
inline const char* portStateName(PortState state) {
    switch (state) {
    case PortState::initializing:
        return "INITIALIZING";
    case PortState::faulty:
        return "FAULTY";
    case PortState::disabled:
        return "DISABLED";
    case PortState::listening:
        return "LISTENING";
    case PortState::preMaster:
        return "PRE_MASTER";
    case PortState::master:
        return "MASTER";
    case PortState::passive:
        return "PASSIVE";
    case PortState::uncalibrated:
        return "UNCALIBRATED";
    case PortState::slave:
        return "SLAVE";
    }
    return "UNKNOWN";
}

struct QualityReport {
    PortState portState;
    uint8_t clockAccuracy;          // grandmaster's clockAccuracy code
    uint8_t instanceClockAccuracy;  // own clock's clockAccuracy code
    uint16_t offsetScaledLogVariance;
    std::string reason;
};

// One offset measurement: tkNanos is the ingress time on the local clock,
// trNanos the same instant on the time reference (tkNanos - master offset).
struct OffsetSample {
    int64_t trNanos;
    int64_t tkNanos;
};

class EngineSink {
public:
    virtual ~EngineSink() = default;
    virtual void reportQuality(const QualityReport& quality) = 0;
    virtual void reportOffset(const OffsetSample& sample) = 0;
    virtual void reportMetaData(const std::string& json) = 0;
    // Why the engine is about to end with a failure, in words an operator
    // can act on ("interface eth3 does not exist"), reported once, just
    // before run returns non-zero.  A sink that relays nothing may ignore it.
    virtual void reportFinalReason(const std::string& reason) { (void)reason; }
    // The management socket the engine's PTP stack serves for this daemon,
    // reported once it is named and before the stack starts, for the JSON
    // status.  An engine without one never reports it.
    virtual void reportManagementSocket(const std::string& path) { (void)path; }
};

class Engine {
public:
    virtual ~Engine() = default;
    // Runs until stop becomes true (return 0) or the engine fails (return
    // non-zero after writing a message to standard error and reporting it
    // to the sink's reportFinalReason).
    virtual int run(EngineSink& sink, const std::atomic<bool>& stop) = 0;
};

}  // namespace ptpd

#endif
