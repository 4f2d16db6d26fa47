// The daemon's JSON status: what one ptpd_wrapper instance last saw, in one
// JSON object at a path named by the instance's key, which comes from the
// status file the host keeps for the instance, so that a restarted daemon
// writes the same file (the instance number, rpcServerInst, changes with
// every initialize, so it goes inside the file, as the instID does).  The
// daemon writes it; marlet-status and scripts read it.  A member without a value is null.
// clockState, reason, lastReason, stall and staleSamplesDropped come from the engine's metadata and
// stay null (0) until an engine gives them: the clock state is LOCKED, HOLDOVER or FREERUN, reason
// why it is that, lastReason the reason the daemon ends for, stall why the port does not
// synchronize.  leapPending
// ("insert" for leap61, "delete" for leap59, "none") and currentUtcOffset
// (TAI - UTC, s) are what the grandmaster announces, null until an engine
// gives its time properties.
//
// {"key": "eth0_1", "interface": "eth0", "statusFile": "/run/marlet/ptp-eth0_1.status",
//  "rpcServerInst": 0, "instID": "55d0c3a1b2c0",
//  "pid": 4242, "engine": "simulated", "startTime": "2024-05-01T12:00:00.123456789Z",
//  "syncIntervalSeconds": 0.125, "portState": "SLAVE", "clockState": "LOCKED",
//  "reason": "LOCKED: ptp4l port SLAVE, grandmaster 001b21.fffe.b1e5b0",
//  "lastReason": null, "stall": null,
//  "grandmaster": {"identity": "001b21.fffe.b1e5b0", "clockClass": 6,
//                  "clockAccuracy": 33, "offsetScaledLogVariance": 29696, "stepsRemoved": 1},
//  "lastOffsetNs": -12, "meanPathDelayNs": 1230, "leapPending": "none", "currentUtcOffset": 37,
//  "lastSample": {"wallTime": "2024-05-01T12:00:07.5Z", "monotonicNs": 81234567890},
//  "counters": {"samplesRelayed": 56, "qualityReports": 9, "hostCallsFailed": 0,
//               "ptp4lRestarts": 0, "staleSamplesDropped": 0, "metaDataUpdates": 4,
//               "selectionCalls": 16, "samplesDropped": 0},
//  "selectedByHost": true, "managementSocket": null, "updatedMonotonicNs": 81300000000}
#ifndef MARLET_TOOLS_PTPD_WRAPPER_JSON_STATUS_H
#define MARLET_TOOLS_PTPD_WRAPPER_JSON_STATUS_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ptpd {

// The shortest time between two writes of the file: a reader may see the
// daemon's state up to this much late.
constexpr std::chrono::seconds jsonStatusPeriod{1};

struct GrandmasterStatus {
    std::string identity;  // empty: none known yet
    std::optional<int> clockClass;
    std::optional<int> clockAccuracy;  // IEEE 1588 clockAccuracy code
    std::optional<int> offsetScaledLogVariance;
    std::optional<int> stepsRemoved;
};

struct StatusCounters {
    uint64_t samplesRelayed = 0;       // adjustTime calls the host took
    uint64_t qualityReports = 0;       // setTRQuality calls the host took
    uint64_t hostCallsFailed = 0;      // calls refused or lost on the way
    uint64_t ptp4lRestarts = 0;        // as the engine's metadata gives it
    uint64_t staleSamplesDropped = 0;  // as the engine's metadata gives it
    uint64_t metaDataUpdates = 0;      // updateMetaData calls the host took
    uint64_t selectionCalls = 0;       // isSelected and getSelectedMetaData calls it took
    // Samples the host never got: pushed out of the host link's mailbox by
    // newer ones, or posted, waiting or in a lost call while it was
    // unreachable.
    uint64_t samplesDropped = 0;
    bool operator==(const StatusCounters& other) const {
        return samplesRelayed == other.samplesRelayed && qualityReports == other.qualityReports &&
               hostCallsFailed == other.hostCallsFailed && ptp4lRestarts == other.ptp4lRestarts &&
               staleSamplesDropped == other.staleSamplesDropped &&
               metaDataUpdates == other.metaDataUpdates && selectionCalls == other.selectionCalls &&
               samplesDropped == other.samplesDropped;
    }
};

struct JsonStatus {
    std::string key;  // the instance's, as the file's name and output lines show it
    std::string interface;
    std::string statusFile;  // the status file the host named; empty: not given
    long rpcServerInst = 0;
    std::string instID;
    long pid = 0;
    std::string engine;
    std::string startTime;  // wall time, UTC, ISO 8601
    double syncIntervalSeconds = 1.0;
    std::string portState = "INITIALIZING";
    std::string clockState;  // LOCKED, HOLDOVER, FREERUN; empty: not given
    std::string reason;      // of the clock state; empty: none given
    std::string lastReason;  // the daemon's known reason to end; empty: none
    std::string stall;       // why the port does not synchronize; empty: nothing stalls
    GrandmasterStatus grandmaster;
    std::optional<int64_t> lastOffsetNs;  // tkNanos - trNanos of the last sample
    std::optional<int64_t> meanPathDelayNs;
    std::string leapPending;  // "insert", "delete" or "none"; empty: not given
    std::optional<int> currentUtcOffset;
    std::string lastSampleWallTime;                // empty: no sample yet
    std::optional<int64_t> lastSampleMonotonicNs;  // CLOCK_MONOTONIC
    StatusCounters counters;
    std::optional<bool> selectedByHost;
    std::string managementSocket;  // empty: the engine has none
    int64_t updatedMonotonicNs = 0;
};

// "<runDirectory>/<key>.json", key the instance's (instanceKey,
// command_line.h): the same path from one restart of the instance to the
// next, so that a reader sees one instance as one file.
std::string jsonStatusPath(const std::string& runDirectory, const std::string& key);

std::string renderJsonStatus(const JsonStatus& status);

// False with a message when text is not a status object.  Members that are
// missing or of another type keep their defaults.
bool parseJsonStatus(const std::string& text, JsonStatus* status, std::string* error);

// Wall and monotonic clocks as the status records them.
std::string wallTimeNow();
int64_t wallNanosNow();
std::string wallTimeText(int64_t wallNanos);
int64_t monotonicNanosNow();

}  // namespace ptpd

#endif
