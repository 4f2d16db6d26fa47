// Which PTP engine the daemon runs: the "engine" key of the daemon's own
// configuration file (configFile on the command line); the simulated one
// when that file is absent or unreadable.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_ENGINE_SELECTION_H
#define MARLET_TOOLS_PTPD_WRAPPER_ENGINE_SELECTION_H

#include <memory>
#include <string>

#include "tools/ptpd_wrapper/engine.h"

namespace ptpd {

// Null with a message when the configuration file is malformed or names an
// engine this build lacks.
std::unique_ptr<Engine> selectEngine(const CommandLine& commandLine, std::string* error);

}  // namespace ptpd

#endif
