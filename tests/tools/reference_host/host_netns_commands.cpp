// The master and host commands of the reference host's netns tests.
#include "tests/tools/reference_host/host_netns_commands.h"

#include <fstream>
#include <sstream>

namespace hostnetnstest {

// Writes the configuration a test's ptp4l master and staged host need into the test's folder, and
// returns the argument vectors that start them in the pair's two namespaces. Both builders write
// their file first, because its path goes into the command, and pass the result through
// loggedCommand. Nothing is started here; readFile fetches a log or status file later.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> loggedCommand(const std::string& logFile, std::vector<std::string> argv) {
    // After sh -c and the script, the next argument becomes $0, so logFile is the redirection
    // target and argv alone makes up "$@". The quotes keep spaces in either intact, and exec
    // replaces the shell, so a signal sent to the started process does not stop at a waiting sh.
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\" >\"$0\" 2>&1", logFile};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::vector<std::string> masterCommand(const linuxptptest::NetnsPair& pair,
                                       const testsupport::TemporaryDirectory& dir) {
    const std::string conf = dir.write(
        "master.conf",
        "[global]\nmasterOnly 1\nclockClass 13\nclockAccuracy 0x22\nfree_running 1\n"
        "logAnnounceInterval 0\nannounceReceiptTimeout 3\nlogSyncInterval 0\n"
        "time_stamping software\nuds_address " +
            dir.file("master.sock") + "\nuse_syslog 0\n[" + pair.masterInterface() + "]\n");
    return loggedCommand(dir.file("master.log"),
                         {"ip", "netns", "exec", pair.masterNamespace(), "ptp4l", "-f", conf});
}

std::vector<std::string> hostCommand(const linuxptptest::NetnsPair& pair,
                                     const testsupport::TemporaryDirectory& dir,
                                     const std::string& logFile, const std::string& chronySocket,
                                     const std::string& ptpConfExtra) {
    const std::string ptpConf = dir.write(
        "ptp.conf", "engine = linuxptp\nrunDirectory = " + dir.file("run") + "\n" + ptpConfExtra);
    const std::string instance =
        "{\"interface\":\"" + pair.slaveInterface() +
        "\",\"bmcaMode\":\"slaveonly\",\"logSyncInterval\":0,\"logAnnounceInterval\":0,"
        "\"announceReceiptTimeout\":3,\"statusFile\":\"" +
        dir.file("slave.status") + "\",\"configFile\":\"" + ptpConf + "\"}";
    return loggedCommand(
        logFile, {"ip", "netns", "exec", pair.slaveNamespace(), MARLET_STAGE_LAUNCHER, "--duration",
                  "300", "--chrony-socket", chronySocket, instance});
}

}  // namespace hostnetnstest
