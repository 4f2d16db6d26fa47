// What the linuxptp engine tells the host, derived from one set of ptp4l's
// data sets and the grandmaster watch: the quality report and the metadata.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_ENGINE_REPORTS_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_ENGINE_REPORTS_H

#include <cstdint>
#include <optional>
#include <string>

#include "tools/ptpd_wrapper/base/clock_state.h"
#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/linuxptp/grandmaster_watch.h"
#include "tools/ptpd_wrapper/linuxptp/host_time_scale.h"
#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"

namespace ptpd::linuxptp {

// The data sets read from ptp4l in one round of requests (the measurements
// come from its slave event monitor instead).
struct Ptp4lSnapshot {
    PortDataSet port;
    ParentDataSet parent;
    DefaultDataSet own;
    CurrentDataSet current;
    // Read only for a peer-delay port; nullopt otherwise.
    std::optional<PortDataSetNp> portNp;
    // Why the port does not synchronize (PortStall), empty when nothing says.
    std::string stall;
    // What the grandmaster announces about UTC and leap seconds; nullopt
    // when not read.
    std::optional<TimeProperties> time;
};

// Port state, the grandmaster's accuracy and variance, the own clock's
// accuracy, and a reason naming the state and the grandmaster, or the
// grandmaster lost and when; a stall follows, after "; ".
QualityReport qualityOf(const Ptp4lSnapshot& snapshot, const GrandmasterWatch& watch);

// Whether two reports differ in anything the host sees (the reason follows
// the other fields, so it is not compared).
bool sameQuality(const QualityReport& a, const QualityReport& b);

// The instance's clock state as the reports carry it.
struct ClockReport {
    ClockState state = ClockState::freerun;
    std::string reason;  // begins with the state word: "HOLDOVER: no measurement for 2.3 s, ..."
    uint8_t instanceClockAccuracy = noAccuracy;
    uint64_t staleSamplesDropped = 0;
    uint64_t ptp4lRestarts = 0;
    uint64_t monitorRecordsDropped =
        0;  // ptp4l's monitor records not relayed for want of room or a delay
};

// The instance's accuracy while LOCKED: the grandmaster's accuracy (none
// when it announces 0xFE, "unknown") plus the path delay, which bounds
// what an asymmetric link can cost the measurement.  ptp4l's own
// clockAccuracy says nothing here: a slave-only ptp4l keeps 0xFE, which
// the host would read as 0 s.
uint8_t lockedAccuracyOf(const Ptp4lSnapshot& snapshot);

// The quality with the clock state's reason and instance accuracy.
QualityReport withClockState(QualityReport quality, const ClockReport& clock);

// What the metadata text is made of: the values it prints and nothing
// else, taken from one snapshot, the grandmaster watch and the clock
// report.  The text is a function of these alone (and of the time scale,
// fixed for a run), so equal inputs print the same text.
struct MetaDataInputs {
    // Which grandmaster the text names.
    enum class Grandmaster { unfollowed, followed, lost };

    uint8_t portState = 0;
    uint8_t delayMechanism = 0;
    std::string stall;
    Grandmaster grandmaster = Grandmaster::unfollowed;
    // The grandmaster followed, or the one ptp4l names; after a loss the
    // last one (then only its identity and class are printed).
    ClockIdentity identity{};
    uint8_t clockClass = 0;
    uint8_t clockAccuracy = 0;
    uint16_t stepsRemoved = 0;
    uint8_t priority1 = 0;
    uint8_t priority2 = 0;
    uint16_t offsetScaledLogVariance = 0;
    std::optional<double> meanPathDelayNs;  // once a sample was relayed against it
    int64_t lostAtNs = 0;
    std::optional<int64_t> lastSampleNs;  // of the grandmaster lost
    std::optional<TimeProperties> time;
    ClockState clockState = ClockState::freerun;
    std::string reason;
    uint64_t staleSamplesDropped = 0;
    uint64_t ptp4lRestarts = 0;
    uint64_t monitorRecordsDropped = 0;
};

// Whether two inputs print the same text (of the time properties only the
// UTC offset and the flags are printed, so only they count).
bool operator==(const MetaDataInputs& a, const MetaDataInputs& b);
inline bool operator!=(const MetaDataInputs& a, const MetaDataInputs& b) { return !(a == b); }

// The inputs of one report: the snapshot's members as metaDataText prints
// them, the path delay only once a sample was relayed against the
// grandmaster followed.
MetaDataInputs metaDataInputsOf(const Ptp4lSnapshot& snapshot, const GrandmasterWatch& watch,
                                const ClockReport& clock);

// One JSON object, printed once: engine ("linuxptp"), portState ("SLAVE"),
// delayMechanism ("E2E", "P2P" or "Auto"), stall (only while there is one), and
// - while a grandmaster is followed: grandmasterIdentity, clockClass,
//   grandmasterClockAccuracy, stepsRemoved, the grandmaster's priorities
//   and variance and, once a sample was relayed against it,
//   meanPathDelayNs (with P2P the port's peerMeanPathDelay, else the
//   current data set's meanPathDelay); the offset and the time of each
//   sample are not in it, since they change with every Sync;
// - after it was lost: grandmasterLost (true), grandmasterLostAt and
//   lastGrandmaster {identity, clockClass, lastSampleAt};
// - otherwise (no foreign grandmaster yet): grandmasterIdentity, clockClass,
//   grandmasterClockAccuracy, stepsRemoved and the ranking as ptp4l's data
//   sets give them.
// With the time properties read: currentUtcOffset (TAI - UTC in seconds)
// and the flags currentUtcOffsetValid, leap59, leap61, ptpTimescale,
// timeTraceable and frequencyTraceable (true or false).  Then the clock
// state: clockState, reason, staleSamplesDropped, ptp4lRestarts and
// monitorRecordsDropped; last the time scale's members
// (HostTimeScale::describeIn).  Times are UTC, "2024-05-01T12:00:00.123456789Z".
std::string metaDataText(const MetaDataInputs& inputs, const HostTimeScale& timeScale);

// The metadata text of the latest inputs, printed again only when they
// changed: the engine asks for it several times a second, and most times
// nothing it is made of has changed.
class MetaDataPrinter {
public:
    explicit MetaDataPrinter(const HostTimeScale& timeScale) : timeScale_(timeScale) {}

    const std::string& textOf(const MetaDataInputs& inputs);

private:
    const HostTimeScale& timeScale_;
    std::optional<MetaDataInputs> printed_;
    std::string text_;
};

}  // namespace ptpd::linuxptp

#endif
