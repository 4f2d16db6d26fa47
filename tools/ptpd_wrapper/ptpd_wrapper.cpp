// ptpd_wrapper: the PTP daemon the plug-in starts for each time-reference
// instance.  It reads its command line, connects to the instance's RPC
// session, runs the PTP engine and relays what the engine sees to the host
// until SIGTERM.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "rpc/trsubproc_client.h"
#include "tools/ptpd_wrapper/command_line.h"
#include "tools/ptpd_wrapper/engine_selection.h"
#include "tools/ptpd_wrapper/host_relay.h"
#include "tools/ptpd_wrapper/reporting_sink.h"
#include "tools/ptpd_wrapper/status_file.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void requestStop(int) { stopRequested.store(true); }

// The host stops the daemon with SIGTERM.  A Ctrl-C at the host's terminal
// reaches the whole process group; the host then stops its daemons itself,
// so the daemon leaves SIGINT to it rather than end early.
void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGINT, SIG_IGN);
}

int runDaemon(const ptpd::CommandLine& commandLine) {
    const std::string instID = commandLine.at("instID");
    const std::string interface = ptpd::valueOr(commandLine, "interface", "eth0");
    ptpd::DaemonStatus status;
    status.pid = static_cast<long>(getpid());
    status.instID = instID;
    status.interface = interface;
    ptpd::StatusFile file(ptpd::valueOr(commandLine, "statusFile",
                                        "/var/run/ptp-" + interface + "_" + instID + ".status"));
    // Before anything that can wait: the file may still hold the last words
    // of a predecessor that was killed outright ("running: yes").
    file.write(status);
    std::string error;
    std::unique_ptr<ptpd::Engine> engine = ptpd::selectEngine(commandLine, &error);
    if (!engine) {
        std::fprintf(stderr, "ptpd_wrapper: %s\n", error.c_str());
        status.running = "no";
        file.write(status);
        return 1;
    }
    const int32_t connected =
        trsubprocClient_initialize(instID.c_str(), commandLine.at("rpcServerInst").c_str());
    if (connected != 0) {
        std::fprintf(stderr, "ptpd_wrapper: cannot connect to the host (code %d)\n", connected);
        status.running = "no";
        file.write(status);
        return 1;
    }

    ptpd::HostRelay host;
    ptpd::ReportingSink sink(host, file, status);
    const int result = engine->run(sink, stopRequested);

    trsubprocClient_finalize();
    status.running = "no";
    file.write(status);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    installStopHandlers();
    ptpd::CommandLine commandLine;
    std::string error;
    if (!ptpd::parseCommandLine(argc, argv, &commandLine, &error)) {
        std::fprintf(stderr, "ptpd_wrapper: %s\n", error.c_str());
        std::fprintf(stderr, "usage: ptpd_wrapper instID ID rpcServerInst N [name value]...\n");
        return 2;
    }
    return runDaemon(commandLine);
}
