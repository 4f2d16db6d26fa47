// The simulated PTP slave.  It listens for one announce interval, then
// locks its servo for a few sync intervals (UNCALIBRATED), then runs as
// SLAVE with an offset that halves at every sync down to a noise floor and
// a variance that improves step by step.  Its clock state is LOCKED from
// the first sync as SLAVE; it never loses its grandmaster, so it reaches
// HOLDOVER only when it is held up for longer than the age bound.
#include "tools/ptpd_wrapper/simulated/simulated_engine.h"

#include <cjson/cJSON.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <thread>

#include "tools/ptpd_wrapper/base/command_line.h"

namespace ptpd {
namespace {

const int uncalibratedSyncs = 4;
const uint16_t uncalibratedVariance = 0x9000;
const uint16_t firstSlaveVariance = 0x8800;
const uint16_t settledVariance = 0x7400;
const uint16_t varianceStep = 0x0100;
const uint8_t unknownAccuracy = 0xFE;

std::chrono::nanoseconds intervalOf(int log2Seconds) {
    const double seconds = std::ldexp(1.0, log2Seconds);
    return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

int64_t realtimeNanos() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sleeps until the deadline in short steps, so a stop request is seen soon.
bool sleepUntil(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            deadline - now, std::chrono::milliseconds(20)));
    }
    return false;
}

// Each interface sees its own grandmaster, so two instances differ.
uint64_t seedFor(const SimulationSettings& settings) {
    return std::hash<std::string>{}(settings.interface + "/" + settings.localClockId) | 1;
}

}  // namespace

SimulationSettings simulationSettingsFrom(const CommandLine& commandLine) {
    SimulationSettings settings;
    settings.logSyncInterval = intKeyValue(commandLine, "logSyncInterval");
    settings.logAnnounceInterval = intKeyValue(commandLine, "logAnnounceInterval");
    settings.interface = keyValue(commandLine, "interface");
    settings.localClockId = valueOr(commandLine, "localClockId", "");
    return settings;
}

uint8_t clockAccuracyCodeFor(double offsetNanos) {
    static const double bounds[] = {25,  100,   250, 1e3,   2.5e3, 1e4,   2.5e4, 1e5, 2.5e5,
                                    1e6, 2.5e6, 1e7, 2.5e7, 1e8,   2.5e8, 1e9,   1e10};
    const double magnitude = std::fabs(offsetNanos);
    for (unsigned i = 0; i < sizeof bounds / sizeof bounds[0]; ++i) {
        if (magnitude <= bounds[i]) return static_cast<uint8_t>(0x20 + i);
    }
    return 0x31;
}

SimulatedEngine::SimulatedEngine(const SimulationSettings& settings)
    : settings_(settings),
      random_(seedFor(settings)),
      clock_(settings.holdoverSeconds, intervalOf(settings.logSyncInterval), "the simulation") {
    const uint64_t gm = random_ * 0x9E3779B97F4A7C15ULL;
    char identity[32];
    std::snprintf(identity, sizeof identity, "001b21.fffe.%02x%02x%02x",
                  static_cast<unsigned>(gm >> 40) & 0xFF, static_cast<unsigned>(gm >> 48) & 0xFF,
                  static_cast<unsigned>(gm >> 56) & 0xFF);
    grandmasterIdentity_ = identity;
    grandmasterAccuracy_ = static_cast<uint8_t>(0x21 + (gm >> 20) % 3);  // 100 ns to 1 us
    offsetNanos_ = 20000.0 + static_cast<double>((gm >> 8) % 40000);
    pathDelayNanos_ = 800 + static_cast<int64_t>((gm >> 28) % 1200);
}

int64_t SimulatedEngine::noise() {
    random_ = random_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int64_t>((random_ >> 33) % 41) - 20;  // +-20 ns
}

bool SimulatedEngine::updateClockState() {
    const bool heard = state_ == PortState::uncalibrated || state_ == PortState::slave;
    clock_.observePort({state_ == PortState::slave, heard, true});
    return clock_.update(std::chrono::steady_clock::now());
}

// LOCKED: what the offset still left says; HOLDOVER: that plus the drift
// since; FREERUN: none.
uint8_t SimulatedEngine::instanceAccuracy() const {
    const uint8_t locked = clockAccuracyCodeFor(offsetNanos_);
    switch (clock_.state()) {
    case ClockState::locked:
        return locked;
    case ClockState::holdover:
        return holdoverAccuracy(locked, clock_.age(std::chrono::steady_clock::now())
                                            .value_or(std::chrono::steady_clock::duration::zero()));
    case ClockState::freerun:
        return noAccuracy;
    }
    return noAccuracy;
}

void SimulatedEngine::reportQuality(EngineSink& sink) const {
    QualityReport report;
    report.portState = state_;
    report.clockAccuracy = state_ == PortState::slave ? grandmasterAccuracy_ : unknownAccuracy;
    report.instanceClockAccuracy = instanceAccuracy();
    report.offsetScaledLogVariance = variance_;
    report.reason = reasonText();
    sink.reportQuality(report);
}

// "LOCKED: SLAVE on grandmaster 001b21.fffe.123456".
std::string SimulatedEngine::reasonText() const {
    const bool heard = state_ == PortState::uncalibrated || state_ == PortState::slave;
    return clock_.reason(std::chrono::steady_clock::now(),
                         std::string(portStateName(state_)) +
                             (heard ? " on grandmaster " + grandmasterIdentity_ : std::string()));
}

// Built as a JSON document, so that no interface name, however odd, can
// end a text early or add members of its own.
std::string SimulatedEngine::metaDataText() const {
    const bool known = state_ != PortState::listening;
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "engine", "simulated");
    cJSON_AddStringToObject(root, "interface", settings_.interface.c_str());
    cJSON_AddStringToObject(root, "portState", portStateName(state_));
    cJSON_AddStringToObject(root, "grandmasterIdentity", known ? grandmasterIdentity_.c_str() : "");
    cJSON_AddNumberToObject(root, "grandmasterClockAccuracy", known ? grandmasterAccuracy_ : 0);
    // A grandmaster locked to a primary reference, one hop away.
    if (known) cJSON_AddNumberToObject(root, "clockClass", 6);
    if (known) cJSON_AddNumberToObject(root, "stepsRemoved", 1);
    // ptp4l's default priorities and an unknown variance.
    if (known) cJSON_AddNumberToObject(root, "grandmasterPriority1", 128);
    if (known) cJSON_AddNumberToObject(root, "grandmasterPriority2", 128);
    if (known) cJSON_AddNumberToObject(root, "grandmasterOffsetScaledLogVariance", 0xFFFF);
    cJSON_AddNumberToObject(root, "meanPathDelayNs",
                            static_cast<double>(known ? pathDelayNanos_ : 0));
    cJSON_AddStringToObject(root, "clockState", clockStateName(clock_.state()));
    cJSON_AddStringToObject(root, "reason", reasonText().c_str());
    // The simulation's measurements are never late.
    cJSON_AddNumberToObject(root, "staleSamplesDropped", 0);
    char* json = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    if (json == nullptr) throw std::bad_alloc();
    const std::string text = json;
    cJSON_free(json);
    return text;
}

// At the pace MetaDataPacer sets, as the linuxptp engine does.
void SimulatedEngine::reportMetaData(EngineSink& sink) {
    if (auto send = metaData_.offer(metaDataText(), std::chrono::steady_clock::now())) {
        sink.reportMetaData(*send);
    }
}

void SimulatedEngine::reportHeldMetaData(EngineSink& sink) {
    if (auto held = metaData_.due(std::chrono::steady_clock::now())) sink.reportMetaData(*held);
}

// The next event, or sooner the metadata held back.
std::chrono::steady_clock::time_point SimulatedEngine::wakeBy(
    std::chrono::steady_clock::time_point next) const {
    if (auto due = metaData_.nextDue()) return std::min(next, *due);
    return next;
}

void SimulatedEngine::enter(PortState state, EngineSink& sink) {
    state_ = state;
    syncsInState_ = 0;
    if (state == PortState::uncalibrated) variance_ = uncalibratedVariance;
    if (state == PortState::slave) variance_ = firstSlaveVariance;
    updateClockState();
    reportQuality(sink);
    reportMetaData(sink);
}

void SimulatedEngine::onSync(EngineSink& sink) {
    // The servo halves the offset at every sync until only noise is left.
    offsetNanos_ = offsetNanos_ / 2.0 + static_cast<double>(noise());
    const int64_t tk = realtimeNanos();
    sink.reportOffset({tk - static_cast<int64_t>(std::llround(offsetNanos_)), tk});
    clock_.measured(std::chrono::steady_clock::now());
    ++syncsInState_;
    if (state_ == PortState::uncalibrated && syncsInState_ >= uncalibratedSyncs) {
        enter(PortState::slave, sink);
        return;
    }
    if (state_ == PortState::slave && variance_ > settledVariance) variance_ -= varianceStep;
    const bool changed = updateClockState();
    reportQuality(sink);
    if (changed) reportMetaData(sink);
}

int SimulatedEngine::run(EngineSink& sink, const std::atomic<bool>& stop) {
    const auto syncInterval = intervalOf(settings_.logSyncInterval);
    const auto announceInterval = intervalOf(settings_.logAnnounceInterval);
    enter(PortState::listening, sink);
    auto nextSync = std::chrono::steady_clock::now() + announceInterval;
    auto nextAnnounce = nextSync;
    while (sleepUntil(wakeBy(std::min(nextSync, nextAnnounce)), stop)) {
        reportHeldMetaData(sink);
        const auto now = std::chrono::steady_clock::now();
        if (state_ == PortState::listening) {
            enter(PortState::uncalibrated, sink);  // the first announce arrived
            nextSync += syncInterval;
            nextAnnounce += announceInterval;
            continue;
        }
        if (now >= nextSync) {
            onSync(sink);
            nextSync += syncInterval;
        }
        if (now >= nextAnnounce) {
            reportMetaData(sink);
            nextAnnounce += announceInterval;
        }
    }
    return 0;
}

}  // namespace ptpd
