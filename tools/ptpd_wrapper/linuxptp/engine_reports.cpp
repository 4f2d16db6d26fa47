// Turning ptp4l's data sets and the grandmaster watch into the engine's reports.
#include "tools/ptpd_wrapper/linuxptp/engine_reports.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>
#include <new>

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

// What a host needs to rank grandmasters in IEEE 1588's comparison order
// beside the class and accuracy: the parent data set's priorities and
// variance.
void addGrandmasterRanking(cJSON* object, const Ptp4lSnapshot& snapshot) {
    addNumber(object, "grandmasterPriority1", snapshot.parent.grandmasterPriority1);
    addNumber(object, "grandmasterPriority2", snapshot.parent.grandmasterPriority2);
    addNumber(object, "grandmasterOffsetScaledLogVariance",
              snapshot.parent.grandmasterQuality.offsetScaledLogVariance);
}

void addFollowed(cJSON* object, const Ptp4lSnapshot& snapshot,
                 const FollowedGrandmaster& followed) {
    addString(object, "grandmasterIdentity", formatClockIdentity(followed.identity));
    addNumber(object, "clockClass", snapshot.parent.grandmasterQuality.clockClass);
    addNumber(object, "grandmasterClockAccuracy", snapshot.parent.grandmasterQuality.clockAccuracy);
    addNumber(object, "stepsRemoved", snapshot.current.stepsRemoved);
    addGrandmasterRanking(object, snapshot);
    // Before the first measurement ptp4l's path delay is not yet a value;
    // it is left out rather than shown as 0.  The offset and the time of
    // each measurement are no part of it: they change with every Sync, and
    // the JSON status and the host's own records carry them.
    if (followed.lastSampleNs) addNumber(object, "meanPathDelayNs", pathDelayNsOf(snapshot));
}

void addLost(cJSON* object, const LostGrandmaster& lost) {
    if (!cJSON_AddBoolToObject(object, "grandmasterLost", 1)) throw std::bad_alloc();
    addString(object, "grandmasterLostAt", timetext::utcText(lost.lostAtNs));
    Json last = newObject();
    addString(last.get(), "identity", formatClockIdentity(lost.last.identity));
    addNumber(last.get(), "clockClass", lost.last.clockClass);
    if (lost.last.lastSampleNs) {
        addString(last.get(), "lastSampleAt", timetext::utcText(*lost.last.lastSampleNs));
    }
    if (!cJSON_AddItemToObject(object, "lastGrandmaster", last.get())) throw std::bad_alloc();
    last.release();
}

void addUnfollowed(cJSON* object, const Ptp4lSnapshot& snapshot) {
    addString(object, "grandmasterIdentity",
              formatClockIdentity(snapshot.parent.grandmasterIdentity));
    addNumber(object, "clockClass", snapshot.parent.grandmasterQuality.clockClass);
    addNumber(object, "grandmasterClockAccuracy", snapshot.parent.grandmasterQuality.clockAccuracy);
    addNumber(object, "stepsRemoved", snapshot.current.stepsRemoved);
    addGrandmasterRanking(object, snapshot);
}

void addFlag(cJSON* object, const char* name, bool value) {
    if (!cJSON_AddBoolToObject(object, name, value ? 1 : 0)) throw std::bad_alloc();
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

std::string metaDataOf(const Ptp4lSnapshot& snapshot, const GrandmasterWatch& watch) {
    Json root = newObject();
    cJSON* object = root.get();
    addString(object, "engine", "linuxptp");
    addString(object, "portState", portStateName(snapshot.port.portState));
    addString(object, "delayMechanism", delayMechanismName(snapshot.port.delayMechanism));
    if (!snapshot.stall.empty()) addString(object, "stall", snapshot.stall);
    if (watch.followed()) {
        addFollowed(object, snapshot, *watch.followed());
    } else if (watch.lost()) {
        addLost(object, *watch.lost());
    } else {
        addUnfollowed(object, snapshot);
    }
    if (snapshot.time) addTimeProperties(object, *snapshot.time);
    char* text = cJSON_PrintUnformatted(object);
    if (!text) throw std::bad_alloc();
    std::string result(text);
    cJSON_free(text);
    return result;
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

std::string withClockState(const std::string& metaData, const ClockReport& clock) {
    Json root(cJSON_Parse(metaData.c_str()));
    if (!cJSON_IsObject(root.get())) return metaData;
    cJSON* object = root.get();
    addString(object, "clockState", clockStateName(clock.state));
    addString(object, "reason", clock.reason);
    addNumber(object, "staleSamplesDropped", static_cast<double>(clock.staleSamplesDropped));
    addNumber(object, "ptp4lRestarts", static_cast<double>(clock.ptp4lRestarts));
    addNumber(object, "monitorRecordsDropped", static_cast<double>(clock.monitorRecordsDropped));
    char* text = cJSON_PrintUnformatted(object);
    if (!text) throw std::bad_alloc();
    std::string result(text);
    cJSON_free(text);
    return result;
}

}  // namespace ptpd::linuxptp
