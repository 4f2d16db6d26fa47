// The daemon's key/value configuration file: what it reads and how it says
// what is wrong with a bad one.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tools/ptpd_wrapper/daemon_config.h"

namespace {

using ptpd::DaemonConfig;
using ptpd::EngineKind;

// Each test gets a fresh directory under /tmp. path_ only names a file in it: nothing exists there
// until a test calls write(), and the missing-file test depends on that.
class DaemonConfigFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/ptpd-daemon-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/ptp.conf";
    }
    // The file goes first because rmdir removes only an empty directory. In a test that never
    // wrote the file, unlink fails and that is ignored.
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // the reader opens it. Opening truncates, so each call replaces what an earlier case wrote.
    void write(const std::string& text) { std::ofstream(path_) << text; }

    std::string dir_;
    std::string path_;
};

TEST_F(DaemonConfigFile, ReadsEveryKeyIgnoringCommentsAndBlanks) {
    // The engine line has blanks at both ends and around the equals sign, the ptp4l line has none,
    // and both must give bare values. A repeated ptp4lOption adds to the list in file order,
    // unlike engine, which may be given once.
    write("# engine choice\n\n  engine = linuxptp  \nptp4l=/usr/sbin/ptp4l\n"
          "runDirectory = /run/x\nptp4lOption = clockClass 13\nptp4lOption = clockAccuracy 0x22\n");
    DaemonConfig config;
    std::string error;
    ASSERT_TRUE(ptpd::readDaemonConfig(path_, config, error)) << error;
    EXPECT_EQ(config.engine, EngineKind::linuxptp);
    EXPECT_EQ(config.ptp4lPath, "/usr/sbin/ptp4l");
    EXPECT_EQ(config.runDirectory, "/run/x");
    EXPECT_EQ(config.ptp4lOptions, (std::vector<std::string>{"clockClass 13", "clockAccuracy 0x22"}));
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
}

TEST_F(DaemonConfigFile, BadLinesAreRefusedWithFileLineAndReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"engine linuxptp\n", "expected \"key = value\""},
        {"engine = ptpd2\n", "engine \"ptpd2\" is unknown"},
        {"Engine = linuxptp\n", "unknown key \"Engine\""},
        {"engine = linuxptp\nengine = simulated\n", "key engine is given twice"},
        {"runDirectory = run/x\n", "not an absolute path"},
        {"ptp4l =\n", "key ptp4l has no value"}};
    for (const auto& [text, reason] : cases) {
        write(std::string("# header\n") + text);
        DaemonConfig config;
        // This differs from the default /run/ptpd_wrapper, so the last check notices both a value
        // taken from the refused file and a reset to the defaults.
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
    // A directory exists, so it needs a reason of its own. error still holds the first message
    // here, and only the second call can put the new words into it.
    EXPECT_FALSE(ptpd::readDaemonConfig(dir_, config, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
