// Choosing the engine from the daemon's own configuration file.  A missing
// or malformed file stops the daemon: running another engine than the one
// configured would mislead the host, and the plug-in's watchdog reports the
// daemon's early end.
#include "tools/ptpd_wrapper/engine_selection.h"

#include "tools/ptpd_wrapper/base/command_line.h"
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"
#include "tools/ptpd_wrapper/simulated/simulated_engine.h"

namespace ptpd {

bool readConfigFor(const CommandLine& commandLine, DaemonConfig* config, std::string* error) {
    const std::string path = valueOr(commandLine, "configFile", "");
    if (path.empty()) {
        *error = "no configuration file: the command line has no configFile value";
        return false;
    }
    return readDaemonConfig(path, *config, *error);
}

std::unique_ptr<Engine> selectEngine(const CommandLine& commandLine, const DaemonConfig& config) {
    if (config.engine == EngineKind::simulated) {
        SimulationSettings settings = simulationSettingsFrom(commandLine);
        settings.holdoverSeconds = config.holdoverSeconds;
        return std::make_unique<SimulatedEngine>(settings);
    }
    return std::make_unique<linuxptp::LinuxPtpEngine>(commandLine, config);
}

}  // namespace ptpd
