// A PTP slave without a network: it pretends to hear a grandmaster and
// converges on it at the rates the command line asks for.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_SIMULATED_SIMULATED_ENGINE_H
#define MARLET_TOOLS_PTPD_WRAPPER_SIMULATED_SIMULATED_ENGINE_H

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/ptpd_wrapper/base/clock_state.h"
#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/base/metadata_pacer.h"

namespace ptpd {

struct SimulationSettings {
    int logSyncInterval = 0;      // sync messages every 2^n seconds
    int logAnnounceInterval = 1;  // announce messages every 2^n seconds
    std::string interface = "eth0";
    std::string localClockId;
    std::chrono::seconds holdoverSeconds{10};  // from the daemon's configuration
};

SimulationSettings simulationSettingsFrom(const CommandLine& commandLine);

class SimulatedEngine : public Engine {
public:
    explicit SimulatedEngine(const SimulationSettings& settings);
    int run(EngineSink& sink, const std::atomic<bool>& stop) override;

private:
    void enter(PortState state, EngineSink& sink);
    void onSync(EngineSink& sink);
    // Feeds the clock state machine; true when the clock state changed.
    bool updateClockState();
    uint8_t instanceAccuracy() const;
    std::string reasonText() const;
    void reportQuality(EngineSink& sink) const;
    std::string metaDataText() const;
    void reportMetaData(EngineSink& sink);
    // Sends the metadata held back, once it is due.
    void reportHeldMetaData(EngineSink& sink);
    std::chrono::steady_clock::time_point wakeBy(std::chrono::steady_clock::time_point next) const;
    int64_t noise();

    SimulationSettings settings_;
    PortState state_ = PortState::listening;
    std::string grandmasterIdentity_;
    uint8_t grandmasterAccuracy_;
    double offsetNanos_;
    int64_t pathDelayNanos_;
    uint16_t variance_ = 0xFFFF;
    int syncsInState_ = 0;
    uint64_t random_;
    ClockStateMachine clock_;
    MetaDataPacer metaData_;
};

// The clockAccuracy code whose bound covers the given offset.
uint8_t clockAccuracyCodeFor(double offsetNanos);

}  // namespace ptpd

#endif
