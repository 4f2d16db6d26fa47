// The demonstration: the reference host runs the plug-in from the staging
// tree, and the plug-in finds and runs ptpd_wrapper there by itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/instance_files.h"

namespace {

using namespace std::chrono_literals;
using instancefiles::daemonIsGone;
using instancefiles::fastConfiguration;
using instancefiles::readStatusFile;
using testsupport::linesContaining;
using testsupport::run;
using testsupport::TemporaryDirectory;

// The path comes from a macro that the build must define. The launcher is started as a separate
// process, so the tests see it only through its output, its exit status and the status files.
const std::string launcher = MARLET_STAGE_LAUNCHER;

// "HH:MM:SS.mmm  #N label  call..."
bool isCallLine(const std::string& line) {
    // Each '0' stands for any digit and each other character for itself. Field ranges are not
    // checked, so "99:99:99.999  #1" passes as well as "12:30:05.250  #1 eth0".
    const std::string shape = "00:00:00.000  #";
    // The shape is 15 characters long. A line of exactly that length is refused too, since
    // something has to follow the '#'; the check also keeps line[i] within bounds in the loop.
    if (line.size() <= shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = shape[i] == '0';
        // std::isdigit is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast.
        if (digit ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// Counts the lines that hold both a and b. The two are searched for independently, so they may
// stand in either order or overlap, and a line counts once however often they occur in it.
int countLines(const std::string& text, const std::string& a, const std::string& b = "") {
    int count = 0;
    for (const std::string& line : linesContaining(text, a)) {
        if (line.find(b) != std::string::npos) ++count;
    }
    return count;
}

// Real time kept: the whole 5 s run, to its duration's end, is the demonstration.
TEST(Demonstration, TwoInstancesReachSlaveAndEverythingStops) {
    TemporaryDirectory dir;
    // The order matters: the host numbers its instances by their place on the command line, so
    // status[0] belongs to "#1 eth0" and status[1] to "#2 eth1".
    const std::string status[] = {dir.path() + "/eth0.status", dir.path() + "/eth1.status"};
    const auto result = run(launcher, {"--duration", "5", fastConfiguration("eth0", status[0]),
                                       fastConfiguration("eth1", status[1])});
    // An assertion that ends the test: after a failed run the checks below would only add noise to
    // the output printed here.
    ASSERT_EQ(result.exitStatus, 0) << result.errors << result.output;
    // Host and daemons share standard error: no complaint from either.
    EXPECT_EQ(result.errors, "");
    // One line each although two instances run: these describe the plug-in, not an instance.
    EXPECT_EQ(linesContaining(result.output, "plug-in: IEEE 1588-2008").size(), 1u);
    EXPECT_EQ(linesContaining(result.output, "interface version: 2").size(), 1u);

    for (const std::string label : {"#1 eth0", "#2 eth1"}) {
        SCOPED_TRACE(label);
        // The two spaces on either side tie the match to the call log's columns. The summary line,
        // where a colon follows the label, does not match.
        const std::string prefix = "  " + label + "  ";
        EXPECT_EQ(linesContaining(result.output, "summary " + label + ": reached SLAVE yes").size(),
                  1u);
        // Calls that repeat during the run are only required to occur, as their number depends on
        // timing. The calls that stop and finalize an instance must each appear exactly once.
        EXPECT_GT(countLines(result.output, prefix + "setTRQuality  ", "reason=\"LOCKED: SLAVE"),
                  0);
        EXPECT_GT(countLines(result.output, prefix + "adjustTime  "), 0);
        EXPECT_GT(countLines(result.output, prefix + "updateMetaData  ", "\"portState\":\"SLAVE\""),
                  0);
        EXPECT_GT(countLines(result.output, prefix + "getTRSelectionData  "), 0);
        EXPECT_EQ(countLines(result.output, prefix + "stop"), 1);
        EXPECT_EQ(countLines(result.output, prefix + "finalize"), 1);
    }
    // No-value codes print as words, values with their units.
    const struct {
        const char* state;
        const char* quality;
    } qualities[] = {
        {"reason=\"FREERUN: no measurement yet, LISTENING",
         "instanceAccuracy=unknown  slaveClockAccuracy=not given  "
         "deviation=unknown  reason"},
        {"reason=\"FREERUN: UNCALIBRATED",
         "instanceAccuracy=unknown  slaveClockAccuracy=not given  "
         "deviation=2.56e+08 (offsetScaledLogVariance 0x9000)  reason"},
        {"reason=\"LOCKED: SLAVE", " s  deviation="},
    };
    // For each state, the setTRQuality lines that give it must be as many as the lines that give
    // it with the expected value text. One line with a raw code in place of a word makes the
    // second count smaller. Two zero counts are equal as well, so this does not show that a state
    // occurred.
    for (const auto& q : qualities) {
        EXPECT_EQ(countLines(result.output, "  setTRQuality  ", q.state),
                  countLines(result.output, q.state, q.quality))
            << q.quality << "\n"
            << result.output;
    }
    // Makes the comparison above meaningful for the LISTENING state; the LOCKED one is already
    // required for each instance. UNCALIBRATED may pass too quickly to be reported, so no count is
    // demanded for it.
    EXPECT_GT(countLines(result.output, "#1 eth0  setTRQuality  ",
                         "reason=\"FREERUN: no measurement yet, LISTENING"),
              0);
    // Looks for a minus sign directly after any equals sign, as in "deviation=-1", and for a value
    // of exactly zero seconds. A small accuracy such as "=0.5 s" does not match the second
    // pattern.
    EXPECT_EQ(countLines(result.output, "setTRQuality  ", "=-"), 0) << result.output;
    EXPECT_EQ(countLines(result.output, "setTRQuality  ", "=0 s"), 0) << result.output;
    EXPECT_GT(countLines(result.output, "  adjustTime  ", " ns  tkNanos="), 0);
    EXPECT_GT(countLines(result.output, "getTRSelectionData  -> selected"), 0);
    EXPECT_GT(countLines(result.output, "getSelectedTRMetaData  -> metadata of #"), 0);
    EXPECT_EQ(countLines(result.output, "FAILURE REPORT"), 0);
    // The counts above already demand at least one adjustTime line, so this loop cannot pass by
    // having nothing to check.
    for (const std::string& line : linesContaining(result.output, "  adjustTime  ")) {
        EXPECT_TRUE(isCallLine(line)) << line;
    }

    // Each daemon wrote where its configuration said, ended on the stop,
    // and is gone.
    for (const std::string& path : status) {
        // Read only after run() has returned, so these are the last values the daemon left behind.
        // Without a pid the test ends here, because at("pid") below would throw.
        const auto fields = readStatusFile(path);
        ASSERT_EQ(fields.count("pid"), 1u) << path;
        EXPECT_EQ(fields.at("portState"), "SLAVE");
        EXPECT_EQ(fields.at("running"), "no");
        EXPECT_TRUE(daemonIsGone(std::stoi(fields.at("pid"))));
    }
}

// Nine bad configurations and a good one share a single run, which shows that a refusal affects
// its own instance only. Refused ones still use up their number, so the good one is #10.
TEST(Demonstration, ConfigurationsOutsideTheSchemaAreRefused) {
    const struct {
        const char* configuration;
        const char* problem;
    } cases[] = {
        {"{\"priority1\": 300}", "priority1 = 300 is not an integer in the range [0, 248]"},
        {"{\"logSyncInterval\": 1.5}",
         "logSyncInterval = 1.5 is not an integer in the range [-7, 7]"},
        {"{\"bmcaMode\": \"bogus\"}",
         "bmcaMode = \"bogus\" is not one of \"masterslave\", \"masteronly\", \"slaveonly\""},
        {"{\"enableBridging\": 1}", "enableBridging = 1 is not true or false"},
        {"[1, 2]", "the configuration is not a JSON object"},
        // Members the schema does not show are checked against the key
        // table: the plug-in would refuse them with a bare code.
        {"{\"interface\": 5}", "interface = 5 is not a string"},
        {"{\"hwTimestamping\": true}", "hwTimestamping = true is not a number"},
        {"{\"statusFile\": null}", "statusFile = null is not a string"},
        {"{\"interface\": \"eth1\", \"Priority1\": 1}", "Priority1 is not a configuration key"},
    };
    TemporaryDirectory dir;
    // Half a second is enough: the refusals and the start of the valid instance are what is
    // checked, not whether it reaches SLAVE.
    std::vector<std::string> args = {"--duration", "0.5"};
    for (const auto& c : cases) args.push_back(c.configuration);
    args.push_back(fastConfiguration("eth3", dir.path() + "/eth3.status"));
    const auto result = run(launcher, args);

    // The status is 1 even though the last instance ran: a single refused configuration is enough
    // to make the run a failure.
    EXPECT_EQ(result.exitStatus, 1);
    int number = 0;
    for (const auto& c : cases) {
        // The number is raised here, before the output check below uses it, so the first case is
        // looked up as configuration 1.
        const std::string expected = "configuration " + std::to_string(++number) +
                                     " refused: " + c.problem +
                                     "; that instance is not initialized";
        EXPECT_EQ(linesContaining(result.errors, expected).size(), 1u) << expected << "\n"
                                                                       << result.errors;
        // A refused instance must leave no call in the log. The space after the number is needed:
        // without it, "#1" would also match the lines of "#10 eth3".
        EXPECT_EQ(countLines(result.output, "  #" + std::to_string(number) + " "), 0);
    }
    const std::string valid = "  #" + std::to_string(std::size(cases) + 1) + " eth3  start  -> ok";
    EXPECT_EQ(countLines(result.output, valid), 1) << "the valid one runs";
}

// Real time kept: the run ends at its duration, since its exit status is checked.
TEST(Demonstration, DaemonKilledFromOutsideIsReportedByTheWatchdog) {
    TemporaryDirectory dir;
    const std::string statusFile = dir.path() + "/eth0.status";
    std::string killedPid;
    const auto result =
        run(launcher, {"--duration", "6", fastConfiguration("eth0", statusFile)}, [&](pid_t) {
            // The wait is limited to 3 s of a 6 s run, which leaves the watchdog time to notice
            // the loss and report it before the host stops its instances.
            const auto deadline = std::chrono::steady_clock::now() + 3s;
            while (killedPid.empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
                const auto fields = readStatusFile(statusFile);
                // The file may be absent or not yet hold a pid on the first rounds, so it is read
                // again every 20 ms until one appears.
                if (fields.count("pid")) killedPid = fields.at("pid");
            }
            // The signal goes to the daemon named in the status file, not to the host, whose pid
            // the callback ignores. With no pid found, std::stoi would throw, so nothing is sent
            // and the assertion after the run fails instead.
            if (!killedPid.empty()) kill(std::stoi(killedPid), SIGKILL);
        });
    ASSERT_FALSE(killedPid.empty()) << result.output << result.errors;
    // A run in which an instance failed is not a success.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(linesContaining(result.errors, "instance #1 eth0 sent 1 failure report").size(), 1u)
        << result.errors;
    // A single space stands before WATCHDOG, whereas ordinary calls have two spaces after
    // setTRQuality. Patterns for ordinary quality calls therefore do not pick up these reports.
    const auto reports =
        linesContaining(result.output, "  #1 eth0  setTRQuality WATCHDOG FAILURE REPORT");
    // Has to be an assertion, since reports[0] is read next.
    ASSERT_EQ(reports.size(), 1u) << result.output;
    EXPECT_NE(reports[0].find("instanceAccuracy=not given  slaveClockAccuracy=not given  "
                              "deviation=not given  "
                              "reason=\"[TR-WATCHDOG] ptpd subprocess stopped prematurely.\""),
              std::string::npos)
        << reports[0];
    EXPECT_EQ(linesContaining(result.output, "failure reports 1").size(), 1u);
}

// Each stop signal, sent to the host alone, ends the run early in order:
// every daemon stopped by the host, none reported.
TEST(Demonstration, StopSignalsEndTheRunEarlyAndStopTheDaemons) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // A new directory for each signal, so that the wait below cannot find the status file of
        // the previous round.
        TemporaryDirectory dir;
        const std::string statusFile = dir.path() + "/eth0.status";
        const auto begun = std::chrono::steady_clock::now();
        const auto result = run(
            launcher, {"--duration", "60", fastConfiguration("eth0", statusFile)}, [&](pid_t host) {
                // Signalling before the daemon runs would test an interrupted start rather than an
                // orderly stop.
                instancefiles::waitForRunningDaemons({statusFile}, 10s);
                kill(host, signal);
            });
        // Half of the 60 s duration. A host that ignored the signal would run its full time and
        // fail here, while up to 10 s of waiting for the daemon still fits.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(countLines(result.output, "  #1 eth0  finalize"), 1);
        EXPECT_EQ(countLines(result.output, "FAILURE REPORT"), 0);
        const auto fields = readStatusFile(statusFile);
        ASSERT_EQ(fields.count("pid"), 1u);
        EXPECT_EQ(fields.at("running"), "no");
        EXPECT_TRUE(daemonIsGone(std::stoi(fields.at("pid"))));
    }
}

// Instances without a statusFile write into the host's status directory,
// never to the plug-in's system-wide default; one with a statusFile keeps it.
TEST(Demonstration, StatusFilesDefaultToTheStatusDirectory) {
    TemporaryDirectory dir;
    const std::string statusDir = dir.makeDirectory("status");
    const std::string own = dir.path() + "/own.status";
    const struct {
        std::vector<std::string> configurations;
        // Default names are built as ptp-<interface>_<number>.status. The number is the instance's
        // place among all configurations, so "{}" in third place gives eth0_3. In "br:0 *" the
        // colon, the space and the asterisk each become an underscore, and the one before the
        // number follows them: br_0___1.
        std::vector<std::string> expectedFiles;
    } cases[] = {
        {{}, {statusDir + "/ptp-eth0_1.status", statusDir + "/ptp-eth1_2.status"}},
        {{"{\"logSyncInterval\": -3}", "{\"interface\": \"eth5\"}", "{}",
          fastConfiguration("eth6", own)},
         {statusDir + "/ptp-eth0_1.status", statusDir + "/ptp-eth5_2.status",
          statusDir + "/ptp-eth0_3.status", own}},
        {{"{\"interface\": \"br:0 *\"}"}, {statusDir + "/ptp-br_0___1.status"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedFiles.front());
        // The 30 s are only an upper limit, as the callback ends the run with SIGTERM. The first
        // case passes no configuration at all and expects the host to run eth0 and eth1 by itself.
        std::vector<std::string> args = {"--status-dir", statusDir, "--duration", "30"};
        args.insert(args.end(), c.configurations.begin(), c.configurations.end());
        // Stopped once every daemon has written its file.
        const auto result = run(launcher, args, [&](pid_t host) {
            instancefiles::waitForRunningDaemons(c.expectedFiles, 10s);
            kill(host, SIGTERM);
        });
        EXPECT_EQ(result.exitStatus, 0) << result.errors << result.output;
        for (const std::string& path : c.expectedFiles) {
            const auto fields = readStatusFile(path);
            ASSERT_EQ(fields.count("pid"), 1u) << path << "\n" << result.output;
            EXPECT_EQ(fields.at("running"), "no") << path;
        }
        // The call log shows the status file the plug-in was given.
        for (const std::string& path : c.expectedFiles) {
            // Exactly one initialize call may name each path, so two instances sharing a status
            // file would fail here.
            EXPECT_EQ(
                countLines(result.output, "initialize  {", "\"statusFile\": \"" + path + "\""), 1)
                << path << "\n"
                << result.output;
        }
        // Names recur between cases, ptp-eth0_1.status in the first two for example. A file left
        // over from one case could be read as the result of the next.
        std::filesystem::remove_all(statusDir);
        std::filesystem::create_directory(statusDir);
    }
}

}  // namespace
