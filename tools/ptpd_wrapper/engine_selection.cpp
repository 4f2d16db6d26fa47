// Choosing the engine from the daemon's own configuration file.  A missing
// or malformed file stops the daemon: running another engine than the one
// configured would mislead the host, and the plug-in's watchdog reports the
// daemon's early end.
#include "tools/ptpd_wrapper/engine_selection.h"

#include "tools/ptpd_wrapper/command_line.h"
#include "tools/ptpd_wrapper/daemon_config.h"
#include "tools/ptpd_wrapper/simulated_engine.h"
#ifdef MARLET_HAVE_LINUXPTP_ENGINE
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"
#endif

namespace ptpd {

std::unique_ptr<Engine> selectEngine(const CommandLine& commandLine, std::string* error) {
    DaemonConfig config;
    const std::string path = valueOr(commandLine, "configFile", "");
    if (path.empty()) {
        *error = "no configuration file: the command line has no configFile value";
        return nullptr;
    }
    if (!readDaemonConfig(path, config, *error)) return nullptr;
    if (config.engine == EngineKind::simulated) {
        return std::make_unique<SimulatedEngine>(simulationSettingsFrom(commandLine));
    }
#ifdef MARLET_HAVE_LINUXPTP_ENGINE
    return std::make_unique<linuxptp::LinuxPtpEngine>(commandLine, config);
#else
    *error = std::string("this ptpd_wrapper has no ") + engineName(config.engine) + " engine";
    return nullptr;
#endif
}

}  // namespace ptpd
