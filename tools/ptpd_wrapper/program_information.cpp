// ptpd_wrapper's usage and version texts.
#include "tools/ptpd_wrapper/program_information.h"

#include <cstring>

#include "marlet/version.h"

namespace ptpd {

InformationRequest informationRequest(int argc, char** argv) {
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return InformationRequest::help;
        }
        if (std::strcmp(argv[i], "--version") == 0) return InformationRequest::version;
    }
    return InformationRequest::none;
}

std::string usage() {
    return "usage: ptpd_wrapper instID ID rpcServerInst N [name value]...\n"
           "       ptpd_wrapper --help | -h | --version\n"
           "The PTP daemon that libmarlet.so starts for one time-reference instance:\n"
           "it connects to the instance's RPC session (instID, rpcServerInst), runs\n"
           "the PTP engine that its configuration file selects (configFile, by default\n"
           "ptp.conf beside the program) and reports to the host until SIGTERM.\n"
           "The other names are the instance's parameters: interface, bmcaMode,\n"
           "priority1, priority2, hwTimestamping, logSyncInterval, logAnnounceInterval,\n"
           "announceReceiptTimeout, localClockId, enableBridging, ptpTimescale,\n"
           "applyUtcOffset, statusFile, configFile, configDumpFile; see ptpd_wrapper(8).\n"
           "Exit status: 0 after SIGTERM; 1 when it cannot start or its host has ended\n"
           "or stayed unreachable; 2 for a bad command line.\n";
}

std::string versionLine() { return std::string("ptpd_wrapper ") + MARLET_VERSION + "\n"; }

}  // namespace ptpd
