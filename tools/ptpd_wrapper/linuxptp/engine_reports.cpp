// Turning ptp4l's data sets and the grandmaster watch into the engine's reports.
#include "tools/ptpd_wrapper/linuxptp/engine_reports.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>
#include <new>
#include <tuple>
#include <utility>

#include "support/utc_text/utc_text.h"

namespace ptpd::linuxptp {

namespace {

constexpr uint8_t peerToPeer = 2;  // PORT_DATA_SET's delayMechanism

PortState portStateOf(uint8_t value) {
    // Numbers outside the standard's states would be reported as faulty.
    if (value < 1 || value > 9) return PortState::faulty;
    return static_cast<PortState>(value);
}

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

Json newObject() {
    Json object(cJSON_CreateObject());
    if (!object) throw std::bad_alloc();
    return object;
}

void addString(cJSON* object, const char* name, const std::string& value) {
    if (!cJSON_AddStringToObject(object, name, value.c_str())) throw std::bad_alloc();
}

void addNumber(cJSON* object, const char* name, double value) {
    if (!cJSON_AddNumberToObject(object, name, value)) throw std::bad_alloc();
}

std::string lastSampleText(const FollowedGrandmaster& grandmaster) {
    return grandmaster.lastSampleNs ? "last sample " + timetext::utcText(*grandmaster.lastSampleNs)
                                    : "no sample";
}

// Under peer delay ptp4l leaves CURRENT_DATA_SET's meanPathDelay at 0 and
// keeps the link's delay in PORT_DATA_SET.
double pathDelayNsOf(const Ptp4lSnapshot& snapshot) {
    if (snapshot.port.delayMechanism == peerToPeer) return snapshot.port.peerMeanPathDelayNs;
    return snapshot.current.meanPathDelayNs;
}

std::string delayMechanismName(uint8_t value) {
    switch (value) {
    case 0:
        return "Auto";
    case 1:
        return "E2E";
    case peerToPeer:
        return "P2P";
    default:
        return std::to_string(value);
    }
}

// The grandmaster followed or named, with what a host needs to rank
// grandmasters in IEEE 1588's comparison order beside the class and
// accuracy: the parent data set's priorities and variance.
void addGrandmaster(cJSON* object, const MetaDataInputs& inputs) {
    addString(object, "grandmasterIdentity", formatClockIdentity(inputs.identity));
    addNumber(object, "clockClass", inputs.clockClass);
    addNumber(object, "grandmasterClockAccuracy", inputs.clockAccuracy);
    addNumber(object, "stepsRemoved", inputs.stepsRemoved);
    addNumber(object, "grandmasterPriority1", inputs.priority1);
    addNumber(object, "grandmasterPriority2", inputs.priority2);
    addNumber(object, "grandmasterOffsetScaledLogVariance", inputs.offsetScaledLogVariance);
    // Before the first measurement ptp4l's path delay is not yet a value;
    // it is left out rather than shown as 0.  The offset and the time of
    // each measurement are no part of it: they change with every Sync, and
    // the JSON status and the host's own records carry them.
    if (inputs.meanPathDelayNs) addNumber(object, "meanPathDelayNs", *inputs.meanPathDelayNs);
}

void addFlag(cJSON* object, const char* name, bool value) {
    if (!cJSON_AddBoolToObject(object, name, value ? 1 : 0)) throw std::bad_alloc();
}

void addLost(cJSON* object, const MetaDataInputs& inputs) {
    addFlag(object, "grandmasterLost", true);
    addString(object, "grandmasterLostAt", timetext::utcText(inputs.lostAtNs));
    Json last = newObject();
    addString(last.get(), "identity", formatClockIdentity(inputs.identity));
    addNumber(last.get(), "clockClass", inputs.clockClass);
    if (inputs.lastSampleNs) {
        addString(last.get(), "lastSampleAt", timetext::utcText(*inputs.lastSampleNs));
    }
    if (!cJSON_AddItemToObject(object, "lastGrandmaster", last.get())) throw std::bad_alloc();
    last.release();
}

// The UTC offset and the leap second to come, as the grandmaster announces
// them: the chrony bridge reads leap61 and leap59 from here.
void addTimeProperties(cJSON* object, const TimeProperties& time) {
    addNumber(object, "currentUtcOffset", time.currentUtcOffset);
    addFlag(object, "currentUtcOffsetValid", time.utcOffsetValid());
    addFlag(object, "leap59", time.leap59());
    addFlag(object, "leap61", time.leap61());
    addFlag(object, "ptpTimescale", time.ptpTimescale());
    addFlag(object, "timeTraceable", time.timeTraceable());
    addFlag(object, "frequencyTraceable", time.frequencyTraceable());
}

void addClockState(cJSON* object, const MetaDataInputs& inputs) {
    addString(object, "clockState", clockStateName(inputs.clockState));
    addString(object, "reason", inputs.reason);
    addNumber(object, "staleSamplesDropped", static_cast<double>(inputs.staleSamplesDropped));
    addNumber(object, "ptp4lRestarts", static_cast<double>(inputs.ptp4lRestarts));
    addNumber(object, "monitorRecordsDropped", static_cast<double>(inputs.monitorRecordsDropped));
}

// The grandmaster's members as ptp4l's data sets give them; the path delay
// is the caller's to add.
void takeGrandmaster(MetaDataInputs& inputs, const Ptp4lSnapshot& snapshot,
                     const ClockIdentity& identity) {
    inputs.identity = identity;
    inputs.clockClass = snapshot.parent.grandmasterQuality.clockClass;
    inputs.clockAccuracy = snapshot.parent.grandmasterQuality.clockAccuracy;
    inputs.stepsRemoved = snapshot.current.stepsRemoved;
    inputs.priority1 = snapshot.parent.grandmasterPriority1;
    inputs.priority2 = snapshot.parent.grandmasterPriority2;
    inputs.offsetScaledLogVariance = snapshot.parent.grandmasterQuality.offsetScaledLogVariance;
}

// Every member of the inputs, for the comparison; a member added to
// MetaDataInputs belongs here too.
auto tied(const MetaDataInputs& m) {
    const std::optional<std::pair<int16_t, uint8_t>> time =
        m.time ? std::optional(std::pair(m.time->currentUtcOffset, m.time->flags)) : std::nullopt;
    return std::make_tuple(
        std::tie(m.portState, m.delayMechanism, m.stall, m.grandmaster, m.identity, m.clockClass,
                 m.clockAccuracy, m.stepsRemoved, m.priority1, m.priority2,
                 m.offsetScaledLogVariance, m.meanPathDelayNs, m.lostAtNs, m.lastSampleNs),
        time,
        std::tie(m.clockState, m.reason, m.staleSamplesDropped, m.ptp4lRestarts,
                 m.monitorRecordsDropped));
}

}  // namespace

QualityReport qualityOf(const Ptp4lSnapshot& snapshot, const GrandmasterWatch& watch) {
    QualityReport report;
    report.portState = portStateOf(snapshot.port.portState);
    report.clockAccuracy = snapshot.parent.grandmasterQuality.clockAccuracy;
    report.instanceClockAccuracy = snapshot.own.quality.clockAccuracy;
    report.offsetScaledLogVariance = snapshot.parent.grandmasterQuality.offsetScaledLogVariance;
    report.reason = "ptp4l port " + portStateName(snapshot.port.portState) + ", grandmaster ";
    if (!watch.followed() && watch.lost()) {
        const LostGrandmaster& lost = *watch.lost();
        report.reason += formatClockIdentity(lost.last.identity) + " lost at " +
                         timetext::utcText(lost.lostAtNs) + " (" + lastSampleText(lost.last) + ")";
    } else {
        report.reason += formatClockIdentity(snapshot.parent.grandmasterIdentity) + " class " +
                         std::to_string(snapshot.parent.grandmasterQuality.clockClass);
    }
    if (!snapshot.stall.empty()) report.reason += "; " + snapshot.stall;
    return report;
}

bool sameQuality(const QualityReport& a, const QualityReport& b) {
    return a.portState == b.portState && a.clockAccuracy == b.clockAccuracy &&
           a.instanceClockAccuracy == b.instanceClockAccuracy &&
           a.offsetScaledLogVariance == b.offsetScaledLogVariance;
}

uint8_t lockedAccuracyOf(const Ptp4lSnapshot& snapshot) {
    const double grandmaster =
        clockAccuracySecondsOf(snapshot.parent.grandmasterQuality.clockAccuracy).value_or(0.0);
    const double pathDelayNs = snapshot.current.meanPathDelayNs != 0
                                   ? snapshot.current.meanPathDelayNs
                                   : snapshot.port.peerMeanPathDelayNs;
    return clockAccuracyCovering(grandmaster + std::fabs(pathDelayNs) * 1e-9);
}

QualityReport withClockState(QualityReport quality, const ClockReport& clock) {
    quality.reason = clock.reason;
    quality.instanceClockAccuracy = clock.instanceClockAccuracy;
    return quality;
}

bool operator==(const MetaDataInputs& a, const MetaDataInputs& b) { return tied(a) == tied(b); }

MetaDataInputs metaDataInputsOf(const Ptp4lSnapshot& snapshot, const GrandmasterWatch& watch,
                                const ClockReport& clock) {
    MetaDataInputs inputs;
    inputs.portState = snapshot.port.portState;
    inputs.delayMechanism = snapshot.port.delayMechanism;
    inputs.stall = snapshot.stall;
    if (watch.followed()) {
        inputs.grandmaster = MetaDataInputs::Grandmaster::followed;
        takeGrandmaster(inputs, snapshot, watch.followed()->identity);
        if (watch.followed()->lastSampleNs) inputs.meanPathDelayNs = pathDelayNsOf(snapshot);
    } else if (watch.lost()) {
        const LostGrandmaster& lost = *watch.lost();
        inputs.grandmaster = MetaDataInputs::Grandmaster::lost;
        inputs.identity = lost.last.identity;
        inputs.clockClass = lost.last.clockClass;
        inputs.lostAtNs = lost.lostAtNs;
        inputs.lastSampleNs = lost.last.lastSampleNs;
    } else {
        takeGrandmaster(inputs, snapshot, snapshot.parent.grandmasterIdentity);
    }
    inputs.time = snapshot.time;
    inputs.clockState = clock.state;
    inputs.reason = clock.reason;
    inputs.staleSamplesDropped = clock.staleSamplesDropped;
    inputs.ptp4lRestarts = clock.ptp4lRestarts;
    inputs.monitorRecordsDropped = clock.monitorRecordsDropped;
    return inputs;
}

std::string metaDataText(const MetaDataInputs& inputs, const HostTimeScale& timeScale) {
    Json root = newObject();
    cJSON* object = root.get();
    addString(object, "engine", "linuxptp");
    addString(object, "portState", portStateName(inputs.portState));
    addString(object, "delayMechanism", delayMechanismName(inputs.delayMechanism));
    if (!inputs.stall.empty()) addString(object, "stall", inputs.stall);
    if (inputs.grandmaster == MetaDataInputs::Grandmaster::lost) {
        addLost(object, inputs);
    } else {
        addGrandmaster(object, inputs);
    }
    if (inputs.time) addTimeProperties(object, *inputs.time);
    addClockState(object, inputs);
    timeScale.describeIn(object);
    char* text = cJSON_PrintUnformatted(object);
    if (!text) throw std::bad_alloc();
    std::string result(text);
    cJSON_free(text);
    return result;
}

const std::string& MetaDataPrinter::textOf(const MetaDataInputs& inputs) {
    if (printed_ && *printed_ == inputs) return text_;
    text_ = metaDataText(inputs, timeScale_);
    printed_ = inputs;
    return text_;
}

}  // namespace ptpd::linuxptp
