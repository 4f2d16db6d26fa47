// The daemon's key/value configuration file: what it reads and how it says
// what is wrong with a bad one.
#include "tools/ptpd_wrapper/base/daemon_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/read_file/read_file.h"
#include "tests/common/hostile_files.h"
#include "tests/common/other_user.h"
#include "tests/common/temporary_directory.h"

namespace {

using ptpd::DaemonConfig;
using ptpd::EngineKind;

class DaemonConfigFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(directory_.path().empty());
        dir_ = directory_.path();
        path_ = directory_.file("ptp.conf");
    }
    void write(const std::string& text) { directory_.write("ptp.conf", text); }

    testsupport::TemporaryDirectory directory_;
    std::string dir_;
    std::string path_;
};

TEST_F(DaemonConfigFile, ReadsEveryKeyIgnoringCommentsAndBlanks) {
    write(
        "# engine choice\n\n  engine = linuxptp  \nptp4l=/usr/sbin/ptp4l\n"
        "runDirectory = /run/x\nptp4lOption = clockClass 13\nptp4lOption = clockAccuracy 0x22\n"
        "hostUnreachableLimit = 5\nptp4lConfig = /etc/ptpd_wrapper/gPTP.cfg\nholdoverSeconds = "
        "600\n");
    DaemonConfig config;
    std::string error;
    ASSERT_TRUE(ptpd::readDaemonConfig(path_, config, error)) << error;
    EXPECT_EQ(config.engine, EngineKind::linuxptp);
    EXPECT_EQ(config.ptp4lPath, "/usr/sbin/ptp4l");
    EXPECT_EQ(config.runDirectory, "/run/x");
    EXPECT_EQ(config.ptp4lOptions,
              (std::vector<std::string>{"clockClass 13", "clockAccuracy 0x22"}));
    EXPECT_EQ(config.hostUnreachableLimit, std::chrono::seconds(5));
    EXPECT_EQ(config.ptp4lConfigFile, "/etc/ptpd_wrapper/gPTP.cfg");
    EXPECT_EQ(config.holdoverSeconds, std::chrono::seconds(600));
}

TEST_F(DaemonConfigFile, AnEmptyFileGivesTheDefaults) {
    write("# nothing set\n");
    DaemonConfig config;
    std::string error;
    ASSERT_TRUE(ptpd::readDaemonConfig(path_, config, error)) << error;
    EXPECT_EQ(config.engine, EngineKind::simulated);
    EXPECT_EQ(config.ptp4lPath, "ptp4l");
    EXPECT_EQ(config.runDirectory, "/run/ptpd_wrapper");
    EXPECT_TRUE(config.ptp4lOptions.empty());
    EXPECT_EQ(config.hostUnreachableLimit, std::chrono::seconds(30));
    EXPECT_EQ(config.holdoverSeconds, std::chrono::seconds(10));
}

TEST_F(DaemonConfigFile, HoldoverSecondsTakesBothEndsOfItsRange) {
    for (int seconds : {0, 86400}) {
        write("holdoverSeconds = " + std::to_string(seconds) + "\n");
        DaemonConfig config;
        std::string error;
        ASSERT_TRUE(ptpd::readDaemonConfig(path_, config, error)) << error;
        EXPECT_EQ(config.holdoverSeconds, std::chrono::seconds(seconds));
    }
}

TEST_F(DaemonConfigFile, BadLinesAreRefusedWithFileLineAndReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"engine linuxptp\n", "expected \"key = value\""},
        {"engine = ptpd2\n", "engine \"ptpd2\" is unknown"},
        {"Engine = linuxptp\n", "unknown key \"Engine\""},
        {"engine = linuxptp\nengine = simulated\n", "key engine is given twice"},
        {"runDirectory = run/x\n", "not an absolute path"},
        {"ptp4l =\n", "key ptp4l has no value"},
        {"hostUnreachableLimit = 0\n", "not a whole number of seconds from 1 to 3600"},
        {"hostUnreachableLimit = 3601\n", "not a whole number of seconds from 1 to 3600"},
        {"hostUnreachableLimit = 2.5\n", "not a whole number of seconds from 1 to 3600"},
        {"hostUnreachableLimit = -5\n", "not a whole number of seconds from 1 to 3600"},
        {"holdoverSeconds = 86401\n",
         "holdoverSeconds \"86401\" is not a whole number of seconds from 0 to 86400"},
        {"holdoverSeconds = -1\n", "not a whole number of seconds from 0 to 86400"},
        {"holdoverSeconds = 1.5\n", "not a whole number of seconds from 0 to 86400"},
        {"holdoverSeconds = 10\nholdoverSeconds = 20\n", "key holdoverSeconds is given twice"}};
    for (const auto& [text, reason] : cases) {
        write(std::string("# header\n") + text);
        DaemonConfig config;
        config.runDirectory = "/untouched";
        std::string error;
        EXPECT_FALSE(ptpd::readDaemonConfig(path_, config, error)) << text;
        EXPECT_NE(error.find(path_ + ":"), std::string::npos) << error;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(config.runDirectory, "/untouched");
    }
}

TEST_F(DaemonConfigFile, MissingFileOrDirectoryIsAnError) {
    DaemonConfig config;
    std::string error;
    EXPECT_FALSE(ptpd::readDaemonConfig(path_, config, error));
    EXPECT_NE(error.find(path_), std::string::npos);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(ptpd::readDaemonConfig(dir_, config, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST_F(DaemonConfigFile, RefusesWhatIsNotARegularFileOfAtMostOneMebibyte) {
    auto cases = testsupport::hostileFiles(directory_, fileio::maximumConfigurationBytes);
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DaemonConfig config;
        config.runDirectory = "/untouched";
        std::string error;
        EXPECT_FALSE(ptpd::readDaemonConfig(c.path, config, error));
        EXPECT_EQ(error, "cannot read the daemon configuration " + c.path + ": " + c.reason);
        EXPECT_EQ(config.runDirectory, "/untouched");
    }
}

TEST_F(DaemonConfigFile, AFileTheDaemonMayNotReadIsAnError) {
    const std::string unavailable = daemonfilestest::otherUserUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    const std::string path = testsupport::fileOnlyRootReads(directory_, "engine = linuxptp\n");
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(daemonfilestest::asOtherUser([&] {
        DaemonConfig config;
        std::string error;
        return !ptpd::readDaemonConfig(path, config, error) &&
               error ==
                   "cannot read the daemon configuration " + path + ": " + std::strerror(EACCES) &&
               config.engine == EngineKind::simulated;
    }));
    DaemonConfig config;
    std::string error;
    EXPECT_TRUE(ptpd::readDaemonConfig(path, config, error)) << error;
    EXPECT_EQ(config.engine, EngineKind::linuxptp);
}

}  // namespace
