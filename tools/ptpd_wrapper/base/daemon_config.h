// The daemon's own configuration file (the file named by configFile): which
// PTP engine runs and how the linuxptp engine finds and runs ptp4l.
//
// One "key = value" per line; blank lines and lines starting with '#' are
// ignored; spaces around key and value are dropped.  Keys:
//   engine        linuxptp or simulated (default simulated)
//   ptp4l         path of ptp4l (default: "ptp4l" looked up on PATH)
//   runDirectory  where the daemon keeps its JSON status and the linuxptp
//                 engine its sockets and generated files (default
//                 /run/ptpd_wrapper)
//   ptp4lOption   "name value" added to ptp4l's [global] section; repeatable
//   ptp4lConfig   a linuxptp configuration file merged under the generated
//                 one ([global], the interface's section, unicast master
//                 tables; see linuxptp/ptp4l_config_merge.h)
//   hostUnreachableLimit  seconds the host may stay unreachable before the
//                 daemon gives up and exits non-zero, 1 to 3600 (default 30)
//   holdoverSeconds  seconds the clock state may stay HOLDOVER after the
//                 lock was lost before it is FREERUN, 0 to 86400 (default
//                 10; see clock_state.h)
#ifndef MARLET_TOOLS_PTPD_WRAPPER_DAEMON_CONFIG_H
#define MARLET_TOOLS_PTPD_WRAPPER_DAEMON_CONFIG_H

#include <chrono>
#include <string>
#include <vector>

namespace ptpd {

enum class EngineKind { simulated, linuxptp };

struct DaemonConfig {
    EngineKind engine = EngineKind::simulated;
    std::string ptp4lPath = "ptp4l";
    std::string runDirectory = "/run/ptpd_wrapper";
    std::vector<std::string> ptp4lOptions;
    std::string ptp4lConfigFile;
    std::chrono::seconds hostUnreachableLimit{30};
    std::chrono::seconds holdoverSeconds{10};
};

// Reads the file at path into config.  On failure returns false and sets
// error to a one-line message naming the file and, for a bad line, its
// number; config is then unchanged.  The file must be a regular file of at
// most fileio::maximumConfigurationBytes (support/read_file).
bool readDaemonConfig(const std::string& path, DaemonConfig& config, std::string& error);

const char* engineName(EngineKind engine);

}  // namespace ptpd

#endif
