// ptpd_wrapper: the PTP daemon the plug-in starts for each time-reference
// instance.  It reads its command line, connects to the instance's RPC
// session, runs the PTP engine and relays what the engine sees to the host
// until SIGTERM, or until its host has ended or stayed unreachable too long.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "marlet/trsubproc_client.h"
#include "support/daemon_keys/daemon_keys.h"
#include "tools/ptpd_wrapper/base/command_line.h"
#include "tools/ptpd_wrapper/base/output_relay.h"
#include "tools/ptpd_wrapper/base/status_file.h"
#include "tools/ptpd_wrapper/engine_selection.h"
#include "tools/ptpd_wrapper/final_report.h"
#include "tools/ptpd_wrapper/host_link.h"
#include "tools/ptpd_wrapper/host_relay.h"
#include "tools/ptpd_wrapper/host_watch.h"
#include "tools/ptpd_wrapper/json_status_writer.h"
#include "tools/ptpd_wrapper/program_information.h"
#include "tools/ptpd_wrapper/reporting_sink.h"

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

// An engine that throws has failed as much as one that returns 1.
int runGuarded(ptpd::Engine& engine, ptpd::ReportingSink& sink) {
    try {
        return engine.run(sink, stopRequested);
    } catch (const std::exception& error) {
        const std::string message = std::string("the engine failed: ") + error.what();
        std::fprintf(stderr, "ptpd_wrapper: %s\n", message.c_str());
        sink.reportFinalReason(message);
        return 1;
    }
}

// The reason reaches the host before the exit does: the watchdog's report
// of the exit follows.  Metadata first, so that the instance's status holds
// the reason by the time the quality names it.  Sent from this thread once
// the link's has stopped, so that it is neither superseded nor dropped with
// the link's mailbox.
void sendFinalReport(const ptpd::FinalReport& report) {
    ptpd::HostRelay relay;
    if (relay.updateMetaData(report.metaData) == ptpd::CallOutcome::connectionLost) return;
    relay.setTRQuality(report.quality);
}

// The engine runs until stopRequested: set by SIGTERM, by the host watch
// when the host has ended, or by the host link when it gives up on an
// unreachable host.  The last two are failures: the daemon exits non-zero.
int runEngine(ptpd::Engine& engine, const ptpd::CommandLine& commandLine,
              const ptpd::DaemonConfig& config, ptpd::ReportingSink& sink) {
    // Attached before the link's thread can report a selection to the sink.
    std::unique_ptr<ptpd::JsonStatusWriter> json = ptpd::openJsonStatus(commandLine, config);
    sink.attach(json.get());
    ptpd::HostLink host(
        {commandLine.at("instID"), commandLine.at("rpcServerInst"), config.hostUnreachableLimit},
        [&sink](const ptpd::HostSelection& selection) { sink.recordSelection(selection); },
        stopRequested);
    sink.attach(host);
    if (json) json->countFrom([&host] { return ptpd::statusCountersOf(host.callCounts()); });
    const int result = runGuarded(engine, sink);
    host.stop();
    if (json) json->countFrom(nullptr);
    if (const std::optional<ptpd::FinalReport> final = sink.finalReport()) {
        if (host.connected() && !stopRequested.load()) sendFinalReport(*final);
    }
    sink.attach(nullptr);
    return host.gaveUp() ? 1 : result;
}

int runDaemon(const ptpd::CommandLine& commandLine) {
    // Before anything else, so that a host that ends while the daemon
    // starts is not missed.
    ptpd::HostWatch hostWatch(stopRequested);
    const std::string instID = commandLine.at("instID");
    const std::string interface = ptpd::keyValue(commandLine, "interface");
    ptpd::DaemonStatus status;
    status.pid = static_cast<long>(getpid());
    status.instID = instID;
    status.interface = interface;
    ptpd::StatusFile file(ptpd::statusFileOf(commandLine));
    // Before anything that can wait: the file may still hold the last words
    // of a predecessor that was killed outright ("running: yes").
    file.write(status);
    const auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "ptpd_wrapper: %s\n", message.c_str());
        status.running = "no";
        file.write(status);
        return 1;
    };

    std::string error;
    ptpd::DaemonConfig config;
    if (!ptpd::readConfigFor(commandLine, &config, &error)) {
        // The host learns why, when it can be reached; the status file
        // keeps it either way.  The reason is said first: a host that cannot
        // be reached adds its own connection lines after it.
        const ptpd::FinalReport final = ptpd::finalReportFor(error, std::nullopt, "");
        status.metaData = final.metaData;
        const int result = fail(error);
        if (trsubprocClient_initialize(instID.c_str(), commandLine.at("rpcServerInst").c_str()) ==
            0) {
            sendFinalReport(final);
            trsubprocClient_finalize();
        }
        return result;
    }
    const std::unique_ptr<ptpd::Engine> engine = ptpd::selectEngine(commandLine, config);
    // Which engine measures is the first thing to know when reading the
    // daemon's log: a simulated engine's samples are not the network's.
    // Standard output: it is news, not a complaint (standard error's).
    std::printf("ptpd_wrapper: engine %s\n", ptpd::engineName(config.engine));
    std::fflush(stdout);
    const int32_t connected =
        trsubprocClient_initialize(instID.c_str(), commandLine.at("rpcServerInst").c_str());
    if (connected != 0) {
        return fail("cannot connect to the host (code " + std::to_string(connected) + ")");
    }

    ptpd::ReportingSink sink(file, status);
    int result = runEngine(*engine, commandLine, config, sink);
    if (hostWatch.hostEnded()) {
        std::fprintf(stderr, "ptpd_wrapper: the host (pid %ld) has ended; stopped\n",
                     static_cast<long>(hostWatch.hostPid()));
        result = 1;
    }

    trsubprocClient_finalize();
    sink.recordStopped();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    switch (ptpd::informationRequest(argc, argv)) {
    case ptpd::InformationRequest::help:
        std::fputs(ptpd::usage().c_str(), stdout);
        return 0;
    case ptpd::InformationRequest::version:
        std::fputs(ptpd::versionLine().c_str(), stdout);
        return 0;
    case ptpd::InformationRequest::none:
        break;
    }
    installStopHandlers();
    ptpd::CommandLine commandLine;
    std::string error;
    if (!ptpd::parseCommandLine(argc, argv, &commandLine, &error)) {
        std::fprintf(stderr, "ptpd_wrapper: %s\n", error.c_str());
        std::fputs(ptpd::usage().c_str(), stderr);
        return 2;
    }
    // The host's output carries the lines of every instance: from here on
    // each of this daemon's begins with its instance's key ("eth0_1 ").
    // Before runDaemon, whose threads print.
    ptpd::prefixStandardStreams(ptpd::instanceKey(commandLine) + " ");
    return runDaemon(commandLine);
}
