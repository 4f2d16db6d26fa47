// Starting the ptp group's peers.
#include "bench/ptp/ptp_peers.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "bench/harness/monotonic_clock.h"
#include "bench/ptp/ptp4l_log.h"
#include "marlet/test_hooks.h"

namespace bench {
namespace {

const int64_t grandmasterTimeout = 30000000000;

std::vector<std::string> ptp4lCommand(const std::string& ns, const std::string& interface,
                                      int logSyncInterval, const std::vector<std::string>& role,
                                      const std::string& logFile) {
    std::vector<std::string> command = {"sh",
                                        "-c",
                                        "exec \"$@\" >\"$0\" 2>&1",
                                        logFile,
                                        "ip",
                                        "netns",
                                        "exec",
                                        ns,
                                        "ptp4l",
                                        "-i",
                                        interface,
                                        "-S",
                                        "-m",
                                        "--free_running",
                                        "1",
                                        "--logSyncInterval",
                                        std::to_string(logSyncInterval),
                                        "--logAnnounceInterval",
                                        "0",
                                        "--announceReceiptTimeout",
                                        std::to_string(announceReceiptTimeout)};
    command.insert(command.end(), role.begin(), role.end());
    return command;
}

std::string instanceConfiguration(const std::string& interface, int logSyncInterval,
                                  const std::string& directory) {
    return "{\"interface\":\"" + interface +
           "\",\"bmcaMode\":\"slaveonly\",\"logSyncInterval\":" + std::to_string(logSyncInterval) +
           ",\"logAnnounceInterval\":0,\"announceReceiptTimeout\":" +
           std::to_string(announceReceiptTimeout) + ",\"statusFile\":\"" + directory +
           "/instance.status\",\"configFile\":\"" + directory + "/ptp.conf\"}";
}

// The daemon inherits standard output and error at its start (ptp4l
// prints warnings on the second): only then are they the log file, the
// table goes on to the terminal.
class StandardStreamsTo {
public:
    explicit StandardStreamsTo(const std::string& file)
        : savedOutput_(dup(STDOUT_FILENO)),
          savedError_(dup(STDERR_FILENO)),
          file_(open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {
        if (savedOutput_ < 0 || savedError_ < 0 || file_ < 0) {
            throw std::runtime_error("cannot redirect output to " + file);
        }
        std::fflush(stdout);
        dup2(file_, STDOUT_FILENO);
        dup2(file_, STDERR_FILENO);
    }
    ~StandardStreamsTo() {
        dup2(savedOutput_, STDOUT_FILENO);
        dup2(savedError_, STDERR_FILENO);
        close(savedOutput_);
        close(savedError_);
        close(file_);
    }

private:
    int savedOutput_;
    int savedError_;
    int file_;
};

}  // namespace

Ptp4lPeer::Ptp4lPeer(const std::string& ns, const std::string& interface, int logSyncInterval,
                     const std::vector<std::string>& role, const std::string& logFile)
    : log_(logFile),
      process_(std::make_unique<ptpd::linuxptp::Ptp4lProcess>(
          ptp4lCommand(ns, interface, logSyncInterval, role, logFile))) {}

void Ptp4lPeer::kill() {
    if (process_->running()) ::kill(process_->pid(), SIGKILL);
    process_->stop(std::chrono::seconds(5));
}

std::unique_ptr<Ptp4lPeer> startMaster(const linuxptptest::NetnsPair& pair, int logSyncInterval,
                                       const std::string& logFile) {
    const int64_t start = monotonicNanoseconds();
    auto master = std::make_unique<Ptp4lPeer>(
        pair.masterNamespace(), pair.masterInterface(), logSyncInterval,
        std::vector<std::string>{"--masterOnly", "1", "--uds_address", logFile + ".uds"}, logFile);
    if (!waitForPtp4lLine(logFile, "grand master", start - 1000000000, grandmasterTimeout)) {
        throw std::runtime_error("the master did not become grandmaster");
    }
    return master;
}

std::unique_ptr<Ptp4lPeer> startBareSlave(const linuxptptest::NetnsPair& pair, int logSyncInterval,
                                          const std::string& logFile,
                                          const std::string& runDirectory,
                                          const std::string& monitorPath) {
    // summary_interval at the sync interval: a line per estimate, no summaries.
    std::vector<std::string> role{"--slaveOnly",        "1",
                                  "--summary_interval", std::to_string(logSyncInterval),
                                  "--uds_address",      runDirectory + "/ptp4l.sock",
                                  "--use_syslog",       "0"};
    if (!monitorPath.empty()) {
        role.push_back("--slave_event_monitor");
        role.push_back(monitorPath);
    }
    return std::make_unique<Ptp4lPeer>(pair.slaveNamespace(), pair.slaveInterface(),
                                       logSyncInterval, role, logFile);
}

OwnInstance::OwnInstance(const linuxptptest::NetnsPair& pair, int logSyncInterval,
                         const std::string& directory, const std::string& logFile)
    : logFile_(logFile), runDirectory_(directory + "/run") {
    std::ofstream(directory + "/ptp.conf")
        << "engine = linuxptp\nrunDirectory = " << runDirectory_
        << "\nptp4lOption = logging_level 6\nptp4lOption = summary_interval " << logSyncInterval
        << "\n";
    koerr_Status status = KOERR_STATUS_INIT;
    kozeltr_initialize(
        &slot_, instanceConfiguration(pair.slaveInterface(), logSyncInterval, directory).c_str(),
        &status);
    if (status.json != nullptr) status.reallocate(&status, 0);
    if (status.code != 0) throw std::runtime_error("kozeltr_initialize failed");
    kotrtest_setSubprocArgv0(&slot_, MARLET_BENCH_PTPD_WRAPPER);
}

void OwnInstance::start() {
    koerr_Status status = KOERR_STATUS_INIT;
    {
        StandardStreamsTo output(logFile_);
        kozeltr_start(&slot_, &status);
    }
    if (status.json != nullptr) status.reallocate(&status, 0);
    if (status.code != 0) throw std::runtime_error("kozeltr_start failed");
}

OwnInstance::~OwnInstance() {
    kozeltr_stop(&slot_);
    kozeltr_finalize(&slot_);
    rmdir(runDirectory_.c_str());
}

}  // namespace bench
