// Choosing the engine.  A missing configuration file is no error: the
// simulated engine needs none.  A malformed one is, since running another
// engine than the one configured would mislead.
#include "tools/ptpd_wrapper/engine_selection.h"

#include <unistd.h>

#include <cstdio>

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
    if (path.empty() || access(path.c_str(), R_OK) != 0) {
        std::fprintf(stderr,
                     "ptpd_wrapper: configuration file %s is not readable; using the simulated "
                     "engine\n",
                     path.c_str());
    } else if (!readDaemonConfig(path, config, *error)) {
        return nullptr;
    }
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
