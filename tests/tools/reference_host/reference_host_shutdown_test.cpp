// How the reference host's run ends: daemons that will not stop, a
// shutdown signal to the host's whole process group, and a host started
// with its standard streams closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/process_runner.h"
#include "tests/common/process_table.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/instance_files.h"
#include "tests/tools/reference_host/stage_with_daemon.h"

namespace {

using namespace std::chrono_literals;
using instancefiles::daemonIsGone;
using instancefiles::fastConfiguration;
using instancefiles::readStatusFile;
using instancefiles::waitForRunningDaemons;
using testsupport::linesContaining;
using testsupport::run;
using testsupport::RunOptions;
using testsupport::TemporaryDirectory;
using stagecopy::StageWithDaemon;

const std::string launcher = MARLET_STAGE_LAUNCHER;

// A stand-in daemon that ignores SIGTERM and writes its pid into the
// instance's status file.
const char* const hungDaemon =
    "#!/bin/sh\n"
    "trap '' TERM\n"
    "while [ $# -gt 1 ]; do\n"
    "  [ \"$1\" = statusFile ] && printf 'pid: %s\\nrunning: yes\\n' $$ >\"$2\"\n"
    "  shift\n"
    "done\n"
    "exec sleep 60\n";

bool processHasEnded(pid_t pid) {
    const char state = testsupport::processStat(pid).state;
    return state == '\0' || state == 'Z';
}

// Each hung daemon holds its stop for the plug-in's 10 s before SIGKILL;
// stopped one after the other, three would hold the host for 30 s.  Kept
// at 10 s: that bound is the plug-in's and is what is measured here.
TEST(ReferenceHostShutdown, HungDaemonsAreStoppedInParallel) {
    StageWithDaemon stage(hungDaemon);
    std::vector<std::string> args = {"--duration", "120"}, statusFiles;
    for (const std::string interface : {"eth0", "eth1", "eth2"}) {
        statusFiles.push_back(stage.file(interface + ".status"));
        args.push_back("{\"interface\": \"" + interface + "\", \"statusFile\": \"" +
                       statusFiles.back() + "\"}");
    }
    std::vector<pid_t> daemons;
    std::chrono::steady_clock::time_point signalled;
    const auto result = run(stage.launcher(), args, [&](pid_t host) {
        daemons = waitForRunningDaemons(statusFiles, 15s);
        signalled = std::chrono::steady_clock::now();
        kill(host, SIGTERM);
    });
    const auto shutdown = std::chrono::steady_clock::now() - signalled;
    ASSERT_EQ(daemons.size(), statusFiles.size()) << result.output << result.errors;
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_GE(shutdown, 9s) << "the daemons did not hold their stop";
    EXPECT_LT(shutdown, 20s) << result.output;
    for (const pid_t daemon : daemons) EXPECT_TRUE(processHasEnded(daemon)) << daemon;
}

// A service manager, `timeout` or a shell's job control signals the host's
// whole process group.  The host must be the only one to act on it and stop
// its instances in order.  The host here is paused while the signal
// arrives, as a busy machine may delay it: a daemon that got the signal
// would have ended by the time the host runs again, and its watchdog would
// report it.
TEST(GroupSignalToTheHost, SimulatedInstancesStopInOrderWithoutReports) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryDirectory dir;
        std::vector<std::string> args = {"--duration", "120"}, statusFiles;
        for (const std::string interface : {"eth0", "eth1", "eth2"}) {
            statusFiles.push_back(dir.file(interface + ".status"));
            args.push_back(fastConfiguration(interface, statusFiles.back()));
        }
        RunOptions options;
        options.ownProcessGroup = true;
        std::vector<pid_t> daemons;
        const auto result = run(
            launcher, args,
            [&](pid_t host) {
                daemons = waitForRunningDaemons(statusFiles, 15s);
                for (const pid_t daemon : daemons) {
                    EXPECT_NE(getpgid(daemon), host) << "a group signal reaches daemon " << daemon;
                }
                kill(host, SIGSTOP);
                kill(-host, signal);
                std::this_thread::sleep_for(1500ms);
                kill(host, SIGCONT);
            },
            options);
        ASSERT_EQ(daemons.size(), statusFiles.size()) << result.output << result.errors;
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(linesContaining(result.output, "FAILURE REPORT").size(), 0u) << result.output;
        EXPECT_EQ(linesContaining(result.output, "  finalize").size(), statusFiles.size());
        for (const pid_t daemon : daemons) EXPECT_TRUE(daemonIsGone(daemon)) << daemon;
    }
}

// Some daemons start their children with descriptors 0-2 closed; the
// plug-in's own descriptors must not take those numbers and be handed to
// the daemons as their standard streams.  The host's output then goes
// nowhere, so its exit status (non-zero after any failure report) and the
// status files tell how the run went (so it ends at its duration, not by a
// signal, which would end it with 0 whatever was reported).
TEST(HostWithClosedStandardStreams, TwoInstancesRunWithoutReports) {
    TemporaryDirectory dir;
    const std::vector<std::string> statusFiles = {dir.file("eth0.status"), dir.file("eth1.status")};
    RunOptions options;
    options.closeStandardStreams();
    options.ownProcessGroup = true;
    options.deadline = 60s;
    const auto result = run(launcher,
                            {"--duration", "5", fastConfiguration("eth0", statusFiles[0]),
                             fastConfiguration("eth1", statusFiles[1])},
                            nullptr, options);
    EXPECT_EQ(result.exitStatus, 0);
    for (const std::string& path : statusFiles) {
        const auto fields = readStatusFile(path);
        ASSERT_EQ(fields.count("pid"), 1u) << path;
        EXPECT_EQ(fields.at("portState"), "SLAVE") << path;
        EXPECT_EQ(fields.at("running"), "no") << path;
        EXPECT_TRUE(daemonIsGone(std::stoi(fields.at("pid")))) << path;
    }
}

}  // namespace
