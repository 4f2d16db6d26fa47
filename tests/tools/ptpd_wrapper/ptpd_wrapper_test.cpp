// ptpd_wrapper's command line and its behaviour without a host session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"

namespace {

using testsupport::linesContaining;
using testsupport::run;

const std::string daemon = PTPD_WRAPPER_PATH;

TEST(PtpdWrapper, RefusesMalformedCommandLines) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"instID", "1f", "rpcServerInst", "0", "bogus", "1"}, "unknown parameter 'bogus'"},
        {{"instID", "1f", "rpcServerInst", "0", "Priority1", "1"}, "unknown parameter 'Priority1'"},
        {{"instID", "1f", "rpcServerInst"}, "parameter 'rpcServerInst' has no value"},
        {{"instID", "1f", "rpcServerInst", "zero"},
         "parameter 'rpcServerInst' needs an integer, not 'zero'"},
        {{"rpcServerInst", "0", "interface", "eth0"}, "parameter 'instID' is missing"},
        // Values no engine can honour, as a host that skips the schema passes them.
        {{"instID", "1f", "rpcServerInst", "0", "logSyncInterval", "-100"},
         "parameter 'logSyncInterval' is -100, outside its range -7 to 7"},
        {{"instID", "1f", "rpcServerInst", "0", "logSyncInterval", "2147483647"},
         "parameter 'logSyncInterval' is 2147483647, outside its range -7 to 7"},
        {{"instID", "1f", "rpcServerInst", "0", "priority1", "4294967424"},
         "parameter 'priority1' is 4294967424, outside its range 0 to 255"},
    };
    for (const auto& c : cases) {
        const auto result = run(daemon, c.args);
        EXPECT_EQ(result.exitStatus, 2) << c.message;
        EXPECT_EQ(linesContaining(result.errors, std::string("ptpd_wrapper: ") + c.message).size(),
                  1u)
            << result.errors;
    }
}

// A configuration file of the test's own, removed with the fixture.
class DaemonConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        path_ = dir_.write("ptp.conf", "engine = simulated\n");
    }
    testsupport::TemporaryDirectory dir_;
    std::string path_;
};

TEST_F(DaemonConfigFile, EndsWithAMessageWhenNoSessionListens) {
    const auto result = run(daemon, {"instID", "7e57ab1e0001", "rpcServerInst", "987654",
                                     "configFile", path_, "statusFile", dir_.file("ptp.status")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(linesContaining(result.errors, "ptpd_wrapper: cannot connect to the host").size(), 1u)
        << result.errors;
    // The engine is named once it is chosen, before the host is reached.
    EXPECT_EQ(linesContaining(result.output, "ptpd_wrapper: engine simulated").size(), 1u)
        << result.output;
}

// The daemon shares the host's output with every other instance: each of
// its lines, on both streams, begins with its instance's key, the library's
// client's lines too.  The key comes from the status file the host keeps
// for the instance, not from the instance number that changes with every
// initialize.
TEST_F(DaemonConfigFile, EveryLineNamesTheInstanceOnceTheCommandLineIsRead) {
    const auto result =
        run(daemon, {"instID", "7e57ab1e0001", "rpcServerInst", "987654", "interface", "ethK",
                     "configFile", path_, "statusFile", dir_.file("ptp-ethK_3.status")});
    EXPECT_EQ(result.exitStatus, 1);
    const struct {
        const char* stream;
        const std::string& text;
    } streams[] = {{"output", result.output}, {"errors", result.errors}};
    for (const auto& s : streams) {
        SCOPED_TRACE(s.stream);
        const std::vector<std::string> lines = linesContaining(s.text, "");
        EXPECT_FALSE(lines.empty());
        for (const std::string& line : lines) EXPECT_EQ(line.rfind("ethK_3 ", 0), 0u) << line;
    }
    EXPECT_EQ(linesContaining(result.output, "ethK_3 ptpd_wrapper: engine simulated").size(), 1u)
        << result.output;
    EXPECT_EQ(
        linesContaining(result.errors, "ethK_3 ptpd_wrapper: cannot connect to the host").size(),
        1u)
        << result.errors;
}

// A refused configuration is also handed to the host when there is one;
// without a host session that attempt stays silent: the one line is the
// reason itself.
TEST_F(DaemonConfigFile, MissingConfigurationStopsTheDaemonWithOneLineAndNoConnectionError) {
    const std::string missing = dir_.file("absent.conf");
    const auto result = run(daemon, {"instID", "7e57ab1e0001", "rpcServerInst", "987654",
                                     "configFile", missing, "statusFile", dir_.file("ptp.status")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(
        linesContaining(result.errors, "cannot read the daemon configuration " + missing).size(),
        1u)
        << result.errors;
    EXPECT_TRUE(linesContaining(result.errors, "cannot connect").empty()) << result.errors;
    // The reason is the first thing said, before any line of the attempt.
    EXPECT_NE(result.errors.substr(0, result.errors.find('\n'))
                  .find("cannot read the daemon configuration"),
              std::string::npos)
        << result.errors;
}

}  // namespace
