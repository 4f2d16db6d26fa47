// The administrator's linuxptp configuration file (the daemon
// configuration's ptp4lConfig) merged under the generated ptp4l
// configuration: profiles and transports need options and sections the
// host's schema does not have (G.8275.1's intervals, G.8275.2's unicast
// master table, gPTP's transportSpecific).
//
// The file is linuxptp's own format: [global], the instance's interface
// section and [unicast_master_table] sections, "name value" lines, '#'
// comment lines.  Its values win over those mapped from the command line,
// each such override with a warning; free_running and uds_address stay
// the engine's, and a section for another interface is refused, since the
// instance's ptp4l runs one port.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PTP4L_CONFIG_MERGE_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PTP4L_CONFIG_MERGE_H

#include <cstdint>
#include <string>

#include "tools/ptpd_wrapper/linuxptp/management_message.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"

namespace ptpd::linuxptp {

// Merges text (read from fileName, which only names it in messages) into
// config.  Throws ConfigError naming the file, the line and what is wrong.
void mergeAdministratorConfig(Ptp4lConfig& config, const std::string& text,
                              const std::string& fileName);

// Reads the file at path and merges it; throws ConfigError naming the file
// and why when it cannot be read: it must be a regular file of at most
// fileio::maximumConfigurationBytes.
void mergeAdministratorConfigFile(Ptp4lConfig& config, const std::string& path);

// What the engine's management messages must carry for ptp4l to answer
// them: the merged [global] transportSpecific and domainNumber.  Throws
// ConfigError for a value out of their ranges.
ManagementHeader managementHeaderOf(const Ptp4lConfig& config);

}  // namespace ptpd::linuxptp

#endif
