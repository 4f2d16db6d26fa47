// The reference host as a service: its unit file as systemd-analyze sees
// it, the notifications it sends a service manager, its configuration
// file, and the restart of instances whose daemon ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/concurrent_cases.h"
#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/instance_files.h"
#include "tests/tools/reference_host/chrony_listener.h"
#include "tests/tools/reference_host/stage_with_daemon.h"

namespace {

using namespace std::chrono_literals;
using instancefiles::fastConfiguration;
using testsupport::forEachCaseAtOnce;
using testsupport::linesContaining;
using testsupport::run;
using testsupport::RunOptions;
using testsupport::TemporaryDirectory;
using stagecopy::StageWithDaemon;
using chronytest::ChronyListener;

const std::string launcher = MARLET_STAGE_LAUNCHER;
const char* const systemdAnalyze = "/usr/bin/systemd-analyze";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The rest of the line that begins with key, empty when there is none.
std::string lineValue(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos) return "";
    const size_t begin = at + 1 + key.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}

// systemd-analyze verify complains on standard error (its exit status
// stays 0 for settings it ignores).  The unit runs the host of this build,
// since verify also checks that ExecStart's program exists.
std::string verifyComplaints(const std::string& unitText) {
    TemporaryDirectory dir;
    const std::string unit =
        dir.write("marlet-reference-host.service",
                  replaced(unitText, "/usr/bin/marlet-reference-host", MARLET_REFERENCE_HOST));
    const auto result = run(systemdAnalyze, {"verify", "--man=no", unit});
    return result.errors +
           (result.exitStatus == 0 ? "" : "exit status " + std::to_string(result.exitStatus));
}

TEST(ServiceUnit, PassesSystemdAnalyzeVerify) {
    if (access(systemdAnalyze, X_OK) != 0)
        GTEST_SKIP() << "needs systemd-analyze (Debian's systemd)";
    const std::string unit = readFile(MARLET_SERVICE_UNIT);
    ASSERT_FALSE(unit.empty()) << MARLET_SERVICE_UNIT;
    EXPECT_EQ(verifyComplaints(unit), "");
    // The check itself sees a broken unit.
    EXPECT_NE(verifyComplaints(replaced(unit, "KillMode=mixed", "KillMode=mixd")), "");
    for (const char* line :
         {"Type=notify", "KillMode=mixed", "Restart=on-failure", "Before=time-sync.target",
          "Conflicts=timemaster.service", "NoNewPrivileges=yes", "--config "}) {
        EXPECT_NE(unit.find(line), std::string::npos) << line;
    }
    // Debian's chrony unit by its own name, not through its alias.
    for (const char* key : {"After=", "Wants="}) {
        EXPECT_NE(lineValue(unit, key).find(" chrony.service"), std::string::npos) << key;
    }
    // systemd's restarts come slower than the host's own give-up.
    EXPECT_GE(std::stoi(lineValue(unit, "RestartSec=")), 10);
    EXPECT_LE(std::stoi(lineValue(unit, "StartLimitBurst=")), 5);
}

// The unit grants the three network capabilities, ambient and bounding
// alike, and nothing else.
TEST(ServiceUnit, GrantsOnlyTheNetworkCapabilities) {
    const std::string unit = readFile(MARLET_SERVICE_UNIT);
    const std::string granted = "CAP_NET_RAW CAP_NET_BIND_SERVICE CAP_NET_ADMIN";
    EXPECT_EQ(lineValue(unit, "AmbientCapabilities="), granted);
    EXPECT_EQ(lineValue(unit, "CapabilityBoundingSet="), granted);
    for (const char* key : {"AmbientCapabilities=", "CapabilityBoundingSet="}) {
        EXPECT_EQ(linesContaining(unit, key).size(), 1u)
            << key << " once, so that no line widens it";
    }
    EXPECT_EQ(unit.find("\nUser="), std::string::npos) << "uid 0: the chrony socket is root's";
}

// The shipped host configuration and chrony snippet name one socket,
// outside chronyd's own run directory, which the host could not enter.
TEST(ServiceUnit, HostConfigurationAndChronySnippetNameOneSocket) {
    const std::string unitPath = MARLET_SERVICE_UNIT;
    const std::string folder = unitPath.substr(0, unitPath.rfind('/') + 1);
    const std::string config = readFile(folder + "marlet-reference-host.json");
    const std::string snippet = readFile(folder + "chrony.conf");
    const std::string key = "\"chronySocket\": \"";
    const size_t at = config.find(key);
    ASSERT_NE(at, std::string::npos) << config;
    const size_t begin = at + key.size();
    const std::string socket = config.substr(begin, config.find('"', begin) - begin);
    EXPECT_EQ(socket, "/run/chrony.marlet.sock");
    EXPECT_EQ(lineValue(snippet, "refclock SOCK ").rfind(socket + " ", 0), 0u) << snippet;
}

// systemd-analyze's exposure figure, e.g. 4.5 from "Overall exposure level
// for NAME: 4.5 OK"; negative when the line is missing.
double exposure(const std::string& unitText) {
    TemporaryDirectory dir;
    const std::string unit =
        dir.write("marlet-reference-host.service",
                  replaced(unitText, "/usr/bin/marlet-reference-host", MARLET_REFERENCE_HOST));
    const auto result = run(systemdAnalyze, {"security", "--offline=yes", "--no-pager", unit});
    const std::string marker = "Overall exposure level for marlet-reference-host.service: ";
    const size_t at = result.output.find(marker);
    return at == std::string::npos ? -1 : std::stod(result.output.substr(at + marker.size()));
}

TEST(ServiceUnit, ExposureStaysAtOrBelowFivePointThree) {
    if (access(systemdAnalyze, X_OK) != 0)
        GTEST_SKIP() << "needs systemd-analyze (Debian's systemd)";
    const std::string unit = readFile(MARLET_SERVICE_UNIT);
    const double figure = exposure(unit);
    EXPECT_GT(figure, 0.0);
    EXPECT_LE(figure, 5.3);
    // The figure sees a loosened unit.
    EXPECT_GT(exposure(replaced(unit, "NoNewPrivileges=yes", "NoNewPrivileges=no")), figure);
}

// A service manager's notification socket, as systemd gives one in
// NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path)
        : path_(path), fd_(socket(AF_UNIX, SOCK_DGRAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        timeval timeout{0, 200000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~NotifySocket() { close(fd_); }
    // The next message, empty after 200 ms without one.
    std::string receive() {
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_;
};

// With --config and no duration the host runs until SIGTERM, tells the
// manager it is ready once both instances started, keeps a status line,
// and says when it stops.
TEST(ServiceNotifications, ReadyStatusAndStoppingReachTheNotifySocket) {
    TemporaryDirectory dir;
    NotifySocket manager(dir.file("notify"));
    const std::string config = dir.write(
        "host.json", "{\"instances\": [" + fastConfiguration("eth0", dir.file("eth0.status")) +
                         ", " + fastConfiguration("eth1", dir.file("eth1.status")) + "]}");
    std::vector<std::string> messages;
    std::chrono::steady_clock::duration untilReady{};
    const std::string notifyEnv = "NOTIFY_SOCKET=" + manager.path();
    const auto result =
        run("/usr/bin/env", {notifyEnv, launcher, "--config", config}, [&](pid_t host) {
            const auto started = std::chrono::steady_clock::now();
            // Until a status line names a selected instance with an offset.
            while (std::chrono::steady_clock::now() - started < 30s) {
                const std::string message = manager.receive();
                if (message.empty()) continue;
                messages.push_back(message);
                if (message.find("READY=1") != std::string::npos)
                    untilReady = std::chrono::steady_clock::now() - started;
                if (message.find("last offset") != std::string::npos) break;
            }
            kill(host, SIGTERM);
            for (std::string m; !(m = manager.receive()).empty();) messages.push_back(m);
        });
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    ASSERT_FALSE(messages.empty()) << result.output;
    EXPECT_EQ(messages.front().rfind("READY=1\nSTATUS=2 instances, 2 running, selected ", 0), 0u)
        << messages.front();
    EXPECT_LT(untilReady, 10s);
    bool offset = false;
    bool reasoned = false;
    for (const std::string& m : messages) {
        reasoned =
            reasoned || (m.find(" (the first selection), last offset ") != std::string::npos);
        const std::string ending = " ns, restarts 0";
        offset =
            offset || (m.rfind("STATUS=2 instances, 2 running, selected #", 0) == 0 &&
                       m.find(", last offset ") != std::string::npos && m.size() > ending.size() &&
                       m.compare(m.size() - ending.size(), ending.size(), ending) == 0);
    }
    EXPECT_TRUE(offset) << messages.back();
    EXPECT_TRUE(reasoned) << "the selection's reason in the status line: " << messages.back();
    EXPECT_EQ(messages.back().rfind("STOPPING=1\n", 0), 0u) << messages.back();
}

// The duration: none in the file means until a signal; the file's, or the
// command line's over the file's, ends the run.  The cases run at once:
// the one without a duration has to outlast the 10 s default (and 2 s of
// slack) to show it.
TEST(HostConfigurationFile, DurationComesFromTheFileOrTheCommandLine) {
    struct Case {
        std::string fileDuration;
        std::vector<std::string> extraArguments;
        bool endsByItself;
    };
    const Case cases[] = {
        {"", {}, false},
        {"\"duration\": 1, ", {}, true},
        {"\"duration\": 120, ", {"--duration", "1"}, true},
    };
    forEachCaseAtOnce(cases, [](const Case& c) {
        SCOPED_TRACE(c.fileDuration + (c.extraArguments.empty() ? "" : " --duration 1"));
        TemporaryDirectory dir;
        const std::string config =
            dir.write("host.json", "{" + c.fileDuration + "\"instances\": [" +
                                       fastConfiguration("eth0", dir.file("eth0.status")) + "]}");
        std::vector<std::string> args = {"--config", config};
        args.insert(args.end(), c.extraArguments.begin(), c.extraArguments.end());
        bool endedByItself = false;
        const auto result = run(launcher, args, [&](pid_t host) {
            const auto started = std::chrono::steady_clock::now();
            while (!testsupport::hasEnded(host) &&
                   std::chrono::steady_clock::now() - started < 12s) {
                std::this_thread::sleep_for(100ms);
            }
            endedByItself = testsupport::hasEnded(host);
            if (!endedByItself) kill(host, SIGTERM);
        });
        EXPECT_EQ(endedByItself, c.endsByItself) << result.output;
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(linesContaining(result.output, "eth0  start  -> ok").size(), 1u) << result.output;
    });
}

// Stand-in daemons that fail: the host stops and starts each again after
// 1 s, then 2 s, and says so in its log and summary.  The bounds below
// weigh the real backoff against the plug-in's real watchdog second, so
// the cases run at once rather than with a shortened backoff.
TEST(InstanceRestarts, FailedDaemonsAreStartedAgainWithBackoff) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"exits at once", "#!/bin/sh\nexit 3\n"},
        {"crashes", "#!/bin/sh\nkill -SEGV $$\n"},
        {"fails after a while", "#!/bin/sh\nsleep 1.5\nexit 1\n"},
    };
    forEachCaseAtOnce(cases, [](const Case& c) {
        SCOPED_TRACE(c.name);
        StageWithDaemon stage(std::string(c.script));
        const auto result = run(stage.launcher(), {"--duration", "9", "{\"interface\": \"eth0\"}"});
        EXPECT_EQ(result.exitStatus, 1) << "a failed daemon is a failed run";
        const auto restarts = linesContaining(result.output, "  #1 eth0  restart  ");
        const auto started = linesContaining(result.output, "of the run");
        // Failure after 1 s (the watchdog), restart 1 s later, failure,
        // restart 2 s later: at least two in 9 s, at most three.
        ASSERT_GE(started.size(), 2u) << result.output;
        EXPECT_LE(started.size(), 3u) << result.output;
        EXPECT_NE(restarts[0].find("restart  in 1 s"), std::string::npos) << restarts[0];
        EXPECT_NE(restarts[2].find("restart  in 2 s"), std::string::npos) << restarts[2];
        EXPECT_EQ(linesContaining(result.output, "  #1 eth0  start  -> ok").size(),
                  started.size() + 1);
        EXPECT_EQ(
            linesContaining(result.output, "restarts " + std::to_string(started.size())).size(), 1u)
            << result.output;
    });
}

TEST(InstanceRestarts, NoRestartLeavesTheInstanceStopped) {
    StageWithDaemon stage("#!/bin/sh\nexit 3\n");
    const auto result =
        run(stage.launcher(), {"--duration", "4", "--no-restart", "{\"interface\": \"eth0\"}"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(linesContaining(result.output, "restart").size() == 1u)
        << result.output;  // the summary
    EXPECT_EQ(linesContaining(result.output, "failure reports 1, restarts 0").size(), 1u)
        << result.output;
}

// 5 restarts within 300 s: 1 + 2 + 4 + 8 + 16 s of backoff and one watchdog
// second per failure, then the host gives up and, with nothing left to
// run, ends before its duration.  The backoff runs ten times faster here
// (the log still names its nominal seconds): the watchdog's real second
// stays, and a daemon's run of it is 10 s nominal, still short of the 30 s
// that would start the doubling anew.
TEST(InstanceRestarts, HostGivesUpAfterFiveRestarts) {
    StageWithDaemon stage("#!/bin/sh\nexit 3\n");
    RunOptions options;
    options.environment = {{"MARLET_TEST_TIME_SCALE", "0.1"}};
    const auto begun = std::chrono::steady_clock::now();
    const auto result =
        run(stage.launcher(), {"--duration", "55", "{\"interface\": \"eth0\"}"}, nullptr, options);
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(linesContaining(result.output, "of the run").size(), 5u) << result.output;
    const auto gaveUp =
        linesContaining(result.output, "restart  given up: 5 restarts within 300 s");
    EXPECT_EQ(gaveUp.size(), 1u) << result.output;
    EXPECT_EQ(linesContaining(result.output, "restarts 5 (restarts given up)").size(), 1u)
        << result.output;
    EXPECT_EQ(linesContaining(result.output, "in 16 s").size(), 1u) << result.output;
    EXPECT_EQ(linesContaining(result.errors, "were given up: the host ends").size(), 1u)
        << result.errors;
    EXPECT_EQ(linesContaining(result.errors, "MARLET_TEST_TIME_SCALE=0.1: ").size(), 1u)
        << result.errors;
    EXPECT_LT(took, 55s) << "the host waited for its duration with nothing to run";
    // 31 s of real backoff would not fit: the scale reached the waits.
    EXPECT_LT(took, 30s) << "the backoff ran at its nominal length";
}

// A policy of sub-second delays and two restarts: the host gives up soon,
// says so, and ends by itself, unasked, with a failure status a service
// manager acts on.
TEST(InstanceRestarts, GivingUpOnEveryInstanceEndsTheHostWithAFailure) {
    StageWithDaemon stage("#!/bin/sh\nexit 3\n");
    const std::string config = stage.directory().write(
        "host.json",
        "{\"restart\": {\"initialDelaySeconds\": 0.1, \"maxDelaySeconds\": 0.2, \"burst\": 2,"
        " \"intervalSeconds\": 60}, \"instances\": [{\"interface\": \"eth0\"}]}");
    bool endedByItself = false;
    const auto result = run(stage.launcher(), {"--config", config}, [&](pid_t host) {
        const auto started = std::chrono::steady_clock::now();
        while (!testsupport::hasEnded(host) && std::chrono::steady_clock::now() - started < 40s) {
            std::this_thread::sleep_for(100ms);
        }
        endedByItself = testsupport::hasEnded(host);
        if (!endedByItself) kill(host, SIGTERM);
    });
    EXPECT_TRUE(endedByItself) << result.output;
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    EXPECT_EQ(linesContaining(result.errors,
                              "the restarts of every instance were given up: the host ends")
                  .size(),
              1u)
        << result.errors;
    EXPECT_EQ(linesContaining(result.output, "of the run").size(), 2u) << result.output;
    EXPECT_EQ(linesContaining(result.output, "restart  in 0.1 s").size(), 1u) << result.output;
    EXPECT_EQ(linesContaining(result.output, "restart  in 0.2 s").size(), 1u) << result.output;
    EXPECT_EQ(linesContaining(result.output, "restart  given up: 2 restarts within 60 s").size(),
              1u)
        << result.output;
}

// A stop asked for is a success even after daemons failed: the failures
// stay in the log and the summary.
TEST(HostExitStatus, ASignalAfterAFailureEndsTheHostWithZero) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryDirectory runs;
        const std::string runLog = runs.file("runs");
        StageWithDaemon stage("#!/bin/sh\necho run >> '" + runLog + "'\nexit 3\n");
        size_t daemonRuns = 0;
        const auto result = run(
            stage.launcher(), {"--duration", "120", "{\"interface\": \"eth0\"}"}, [&](pid_t host) {
                // The second run follows the first one's failure report.
                const auto started = std::chrono::steady_clock::now();
                while (std::chrono::steady_clock::now() - started < 30s &&
                       (daemonRuns = linesContaining(readFile(runLog), "run").size()) < 2) {
                    std::this_thread::sleep_for(100ms);
                }
                kill(host, signal);
            });
        ASSERT_GE(daemonRuns, 2u) << result.output;
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_GE(linesContaining(result.output, "WATCHDOG FAILURE REPORT").size(), 1u)
            << result.output;
        EXPECT_EQ(linesContaining(result.errors, "instance #1 eth0 sent ").size(), 1u)
            << result.errors;
    }
}

// The stage's instances run the simulated engine: with a chrony socket
// their samples are refused, and a run that refused them ends with 2,
// unless simulated time is allowed on the command line or in the file.
TEST(SimulatedTime, ReachesChronydOnlyWhenAllowed) {
    struct Case {
        const char* name;
        std::vector<std::string> extraArguments;
        std::string fileMember;
        bool allowed;
    };
    // Each case runs the host for its 5 s: they run at once.
    const Case cases[] = {
        {"refused", {}, "", false},
        {"allowed on the command line", {"--allow-simulated-time"}, "", true},
        {"allowed in the file", {}, "\"allowSimulatedTime\": true, ", true},
        {"refused in the file", {}, "\"allowSimulatedTime\": false, ", false},
    };
    forEachCaseAtOnce(cases, [](const Case& c) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        ChronyListener chronyd(dir.file("chrony.sock"));
        ASSERT_TRUE(chronyd.bound());
        const std::string config =
            dir.write("host.json", "{" + c.fileMember + "\"duration\": 5, \"chronySocket\": \"" +
                                       dir.file("chrony.sock") + "\", \"instances\": [" +
                                       fastConfiguration("eth0", dir.file("eth0.status")) + "]}");
        std::vector<std::string> args = {"--config", config};
        args.insert(args.end(), c.extraArguments.begin(), c.extraArguments.end());
        const auto result = run(launcher, args);
        ASSERT_EQ(linesContaining(result.output, "updateMetaData").empty(), false) << result.output;
        const auto refusals = linesContaining(
            result.output, "chrony  source #1 eth0  samples refused: its engine is \"simulated\"");
        const auto summary = linesContaining(result.output, "chrony samples: sent ");
        ASSERT_EQ(summary.size(), 1u) << result.output;
        if (c.allowed) {
            EXPECT_EQ(result.exitStatus, 0) << result.errors;
            EXPECT_TRUE(refusals.empty()) << result.output;
            EXPECT_GE(chronyd.samples(), 5) << result.output;
            EXPECT_NE(summary[0].find(", refused 0"), std::string::npos) << summary[0];
        } else {
            EXPECT_EQ(result.exitStatus, 2) << result.errors;
            EXPECT_EQ(refusals.size(), 1u) << result.output;
            EXPECT_EQ(chronyd.samples(), 0);
            EXPECT_NE(summary[0].find("sent 0, lost 0, refused "), std::string::npos) << summary[0];
            EXPECT_EQ(linesContaining(result.errors, "chronyd was sent no simulated time: ").size(),
                      1u)
                << result.errors;
        }
    });
}

// Refused samples show in the service's status line; a stop by signal is
// still a success.
TEST(SimulatedTime, RefusalsShowInTheStatusAndASignalStillEndsWithZero) {
    TemporaryDirectory dir;
    NotifySocket manager(dir.file("notify"));
    ChronyListener chronyd(dir.file("chrony.sock"));
    ASSERT_TRUE(chronyd.bound());
    const std::string config = dir.write(
        "host.json", "{\"chronySocket\": \"" + dir.file("chrony.sock") + "\", \"instances\": [" +
                         fastConfiguration("eth0", dir.file("eth0.status")) + "]}");
    std::string refusedStatus;
    const auto result =
        run("/usr/bin/env", {"NOTIFY_SOCKET=" + manager.path(), launcher, "--config", config},
            [&](pid_t host) {
                const auto started = std::chrono::steady_clock::now();
                while (refusedStatus.empty() && std::chrono::steady_clock::now() - started < 30s) {
                    const std::string message = manager.receive();
                    if (message.find(", refused ") != std::string::npos) refusedStatus = message;
                }
                kill(host, SIGTERM);
            });
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_NE(refusedStatus.find(", chrony sent 0, failed 0, refused "), std::string::npos)
        << result.output;
    EXPECT_EQ(chronyd.samples(), 0);
}

// A send that fails is counted and its cause shows in the status line.
TEST(ChronyFailures, AMissingSocketShowsInTheStatusWithItsCause) {
    TemporaryDirectory dir;
    NotifySocket manager(dir.file("notify"));
    const std::string socketPath = dir.file("absent.sock");
    std::string failedStatus;
    const auto result = run(
        "/usr/bin/env",
        {"NOTIFY_SOCKET=" + manager.path(), launcher, "--duration", "30", "--allow-simulated-time",
         "--chrony-socket", socketPath, fastConfiguration("eth0", dir.file("eth0.status"))},
        [&](pid_t host) {
            const auto started = std::chrono::steady_clock::now();
            while (failedStatus.empty() && std::chrono::steady_clock::now() - started < 25s) {
                const std::string message = manager.receive();
                if (message.find(", failed ") != std::string::npos &&
                    message.find(", failed 0") == std::string::npos) {
                    failedStatus = message;
                }
            }
            kill(host, SIGTERM);
        });
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_NE(failedStatus.find("chrony sent 0, failed "), std::string::npos) << result.output;
    EXPECT_NE(failedStatus.find(" (No such file or directory (chronyd not running?))"),
              std::string::npos)
        << failedStatus;
    EXPECT_EQ(
        linesContaining(result.output,
                        "chrony  socket " + socketPath +
                            "  samples lost: No such file or directory (chronyd not running?)")
            .size(),
        1u)
        << result.output;
}

}  // namespace
