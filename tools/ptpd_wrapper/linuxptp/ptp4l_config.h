// The ptp4l configuration file the linuxptp engine generates from the
// daemon's command line.  ptp4l always runs free (free_running 1) and never
// arms a leap second on the system clock (kernel_leap 0): the host, not
// ptp4l, owns the clock, so nothing here can turn clock control back on.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PTP4L_CONFIG_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PTP4L_CONFIG_H

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/ptpd_wrapper/base/engine.h"

namespace ptpd::linuxptp {

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Ptp4lOptions = std::vector<std::pair<std::string, std::string>>;

struct Ptp4lConfig {
    std::string interface;
    // [global] options in the order they are written; names are unique.
    Ptp4lOptions globalOptions;
    // Options of the interface's own section, as for globalOptions.
    Ptp4lOptions portOptions;
    // [unicast_master_table] sections, each's lines in their order.
    std::vector<Ptp4lOptions> unicastMasterTables;
    // One line per command-line setting ptp4l cannot honour or that the
    // administrator's configuration overrides.
    std::vector<std::string> warnings;
};

// Options the engine sets for its own working (free_running, kernel_leap,
// uds_address, slave_event_monitor): nothing but the engine may set them.
bool isEngineOption(const std::string& name);
// Options the daemon's command line maps (priority1, time_stamping, ...).
bool isMappedOption(const std::string& name);
// Sets name in options, replacing an earlier value of the same name.
void setOption(Ptp4lOptions& options, const std::string& name, const std::string& value);
// The value of name in options, or fallback.
std::string optionOr(const Ptp4lOptions& options, const std::string& name,
                     const std::string& fallback);

// extraOptions are "name value" lines from the daemon's configuration file;
// they may add ptp4l options or replace the logging defaults, never an
// option the command line or the engine itself controls.  Throws ConfigError
// with a message naming the offending key or option.
Ptp4lConfig buildPtp4lConfig(const CommandLine& commandLine,
                             const std::vector<std::string>& extraOptions,
                             const std::string& udsAddress);

// The file text: a [global] section, the unicast master tables, then the
// interface's section.
std::string renderPtp4lConfig(const Ptp4lConfig& config);

// "AA:BB:CC:DD:EE:FF:00:11" as ptp4l's clockIdentity "aabbcc.ddee.ff0011";
// throws ConfigError when the text is not eight colon-separated hex bytes.
std::string ptp4lClockIdentity(const std::string& localClockId);

}  // namespace ptpd::linuxptp

#endif
