// The daemon's own configuration file (configFile on the command line), and
// the PTP engine its "engine" key chooses.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_ENGINE_SELECTION_H
#define MARLET_TOOLS_PTPD_WRAPPER_ENGINE_SELECTION_H

#include <memory>
#include <string>

#include "tools/ptpd_wrapper/base/daemon_config.h"
#include "tools/ptpd_wrapper/base/engine.h"

namespace ptpd {

// False with a message when the command line names no configuration file
// or the file is missing or malformed.
bool readConfigFor(const CommandLine& commandLine, DaemonConfig* config, std::string* error);

// The engine the configuration names; every engine is built in.
std::unique_ptr<Engine> selectEngine(const CommandLine& commandLine, const DaemonConfig& config);

}  // namespace ptpd

#endif
