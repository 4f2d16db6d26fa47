// The reference host's command line as its users meet it through the
// stage's launcher: help, refused options and values, and @FILE.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/read_file/read_file.h"
#include "tests/common/hostile_files.h"
#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/instance_files.h"

namespace {

using namespace std::chrono_literals;
using testsupport::linesContaining;
using testsupport::run;
using testsupport::RunOptions;
using testsupport::TemporaryDirectory;

const std::string launcher = MARLET_STAGE_LAUNCHER;
const std::string usageLine = "usage: marlet-reference-host";

// A wrong value must not start a run: one that got through would be
// killed at the deadline.
RunOptions boundedRun() {
    RunOptions options;
    options.ownProcessGroup = true;
    options.deadline = 10s;
    return options;
}

TEST(ReferenceHostCommandLine, HelpGoesToStandardOutputAndSucceeds) {
    for (const std::string option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const auto result = run(launcher, {option}, nullptr, boundedRun());
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(result.output.rfind(usageLine, 0), 0u) << result.output;
        EXPECT_EQ(result.errors, "");
    }
}

TEST(ReferenceHostCommandLine, RefusedArgumentsExitWithTwoAndTheUsageOnStandardError) {
    TemporaryDirectory dir;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "unknown or incomplete option --bogus"},
        {{"-x"}, "unknown or incomplete option -x"},
        {{"--duration"}, "unknown or incomplete option --duration"},
        {{"--record"}, "unknown or incomplete option --record"},
        {{"--record", ""}, "--record needs a file name"},
        {{"--duration", "inf"}, "bad duration inf (a number of seconds from 0 to 31536000)"},
        {{"--duration", "-inf"}, "bad duration -inf"},
        {{"--duration", "nan"}, "bad duration nan"},
        {{"--duration", "1e300"}, "bad duration 1e300"},
        {{"--duration", "31536001"}, "bad duration 31536001"},
        {{"--duration", "-1"}, "bad duration -1"},
        {{"--duration", "5s"}, "bad duration 5s"},
        {{"--json"}, "--json and --unit-user go with --check"},
        {{"--unit-user", "nobody"}, "--json and --unit-user go with --check"},
        {{"@" + dir.file("missing.json")},
         "cannot read " + dir.file("missing.json") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = {"--status-dir", dir.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run(launcher, args, nullptr, boundedRun());
        EXPECT_EQ(result.exitStatus, 2) << result.errors.substr(0, 2000);
        EXPECT_EQ(result.errors.rfind(c.message, 0), 0u) << result.errors.substr(0, 2000);
        EXPECT_EQ(linesContaining(result.errors, usageLine).size(), 1u);
        EXPECT_EQ(result.output, "") << "nothing was loaded or started";
    }
}

// A fault in the --config file is one line on standard error and exit 2;
// above all a file without instances starts none of the built-in ones.
TEST(ReferenceHostCommandLine, AFaultyConfigurationFileIsOneLineAndExitTwo) {
    TemporaryDirectory dir;
    const std::string instance = "{\"interface\": \"eth0\"}";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"{}", "no \"instances\": name at least one instance"},
        {"{\"duration\": 5, \"chronySocket\": \"/run/x.sock\"}",
         "no \"instances\": name at least one instance"},
        {"{\"instances\": []}", "\"instances\" is empty: name at least one instance"},
        {"{\"restart\": {\"burst\": 0}, \"instances\": [" + instance + "]}",
         "\"restart\": \"burst\" must be a whole number from 1 to 1000"},
        {"{\"restart\": {\"initialDelaySeconds\": -0.5}, \"instances\": [" + instance + "]}",
         "\"restart\": \"initialDelaySeconds\" must be a number of seconds from 0.001 to 3600"},
        {"{\"restart\": {\"intervalSeconds\": 1e9}, \"instances\": [" + instance + "]}",
         "\"restart\": \"intervalSeconds\" must be a number of seconds from 0.001 to 86400"},
        {"{\"selection\": {\"holdSeconds\": 3601}, \"instances\": [" + instance + "]}",
         "\"selection\": \"holdSeconds\" must be a number of seconds from 0 to 3600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string config = dir.write("host.json", c.text);
        const auto result =
            run(launcher, {"--status-dir", dir.path(), "--config", config}, nullptr, boundedRun());
        EXPECT_EQ(result.exitStatus, 2) << result.errors;
        EXPECT_EQ(result.errors, "configuration file " + config + ": " + c.message + "\n");
        EXPECT_EQ(result.output, "") << "nothing was loaded or started";
    }
}

// Neither @FILE nor --config may block the host in open() (a FIFO), fill
// its memory (/dev/zero) or pass for an empty file: each is refused with
// exit status 2, naming the file and why.
TEST(ReferenceHostCommandLine, ConfigurationFilesThatAreNotRegularOrTooLargeAreRefused) {
    TemporaryDirectory dir;
    const auto files = testsupport::hostileFiles(dir, fileio::maximumConfigurationBytes);
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"@" + file.path},
              std::vector<std::string>{"--config", file.path}}) {
            SCOPED_TRACE(file.what + " as " + args.front());
            std::vector<std::string> all = {"--status-dir", dir.path()};
            all.insert(all.end(), args.begin(), args.end());
            const auto result = run(launcher, all, nullptr, boundedRun());
            EXPECT_EQ(result.exitStatus, 2) << result.errors.substr(0, 2000);
            EXPECT_EQ(result.errors.rfind("cannot read " + file.path + ": " + file.reason, 0), 0u)
                << result.errors.substr(0, 2000);
            // A configuration file's fault is its one line; a bad argument
            // is followed by the usage.
            const size_t usageLines = args.front() == "--config" ? 0u : 1u;
            EXPECT_EQ(linesContaining(result.errors, usageLine).size(), usageLines);
            EXPECT_EQ(result.output, "") << "nothing was loaded or started";
        }
    }
}

// The launcher runs the host on the stage, but a relative @FILE names a
// file where the user is.
TEST(ReferenceHostCommandLine, RelativeConfigurationFilesAreReadFromTheCallersDirectory) {
    TemporaryDirectory dir;
    const std::string statusFile = dir.file("eth4.status");
    dir.makeDirectory("configs");
    dir.write("configs/eth4.json", instancefiles::fastConfiguration("eth4", statusFile));
    RunOptions options;
    options.workingDirectory = dir.path();
    // Stopped once the daemon the file configures runs.
    const auto result = run(
        launcher, {"--duration", "30", "@configs/eth4.json"},
        [&](pid_t host) {
            instancefiles::waitForRunningDaemons({statusFile}, 10s);
            kill(host, SIGTERM);
        },
        options);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(linesContaining(result.output, "  #1 eth4  start  -> ok").size(), 1u)
        << result.output;
    EXPECT_EQ(instancefiles::readStatusFile(statusFile).count("pid"), 1u);
}

}  // namespace
