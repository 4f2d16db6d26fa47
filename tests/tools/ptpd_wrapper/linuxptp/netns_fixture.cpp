// The stock ptp4l masters of the end-to-end tests.
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"

#include <unistd.h>

#include <chrono>

namespace linuxptptest {

std::unique_ptr<ptpd::linuxptp::Ptp4lProcess> startMasterPtp4l(
    const NetnsPair& pair, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"ip", "netns", "exec", pair.masterNamespace(), "ptp4l"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<ptpd::linuxptp::Ptp4lProcess>(argv);
}

std::string uniqueMasterIdentity() {
    return "aabbcc.fffe." + std::to_string(100000 + getpid() % 900000);
}

namespace {

std::string masterConfiguration(const NetnsPair& pair, const std::string& socketPath,
                                const std::string& identity, int logSyncInterval) {
    const std::string knownQuality = identity.empty() ? ""
                                                      : "priority1 77\n"
                                                        "clockClass 13\n"
                                                        "clockAccuracy 0x22\n"
                                                        "offsetScaledLogVariance 0x4e5d\n"
                                                        "clockIdentity " +
                                                            identity + "\n";
    return "[global]\n"
           "masterOnly 1\n" +
           knownQuality +
           "free_running 1\n"
           "logAnnounceInterval 0\n"
           "announceReceiptTimeout 3\n"
           "logSyncInterval " +
           std::to_string(logSyncInterval) +
           "\n"
           "time_stamping software\n"
           "uds_address " +
           socketPath +
           "\n"
           "use_syslog 0\n"
           "[" +
           pair.masterInterface() + "]\n";
}

}  // namespace

MasterPtp4l::MasterPtp4l(const NetnsPair& pair, const testsupport::TemporaryDirectory& dir,
                         const std::string& identity, int logSyncInterval)
    : socketPath_(dir.file("master.sock")) {
    const std::string config =
        dir.write("master.conf", masterConfiguration(pair, socketPath_, identity, logSyncInterval));
    process_ = startMasterPtp4l(pair, {"-f", config});
}

void MasterPtp4l::stop() { process_->stop(std::chrono::milliseconds(5000)); }

}  // namespace linuxptptest
