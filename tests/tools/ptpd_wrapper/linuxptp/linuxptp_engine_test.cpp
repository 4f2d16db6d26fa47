// The linuxptp engine's failures before PTP runs: each ends run() with 1, a
// message on standard error, the same message as the final reason, no
// other reports, and no files left behind.
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "support/read_file/read_file.h"
#include "tests/common/hostile_files.h"
#include "tests/common/temporary_directory.h"
#include "tests/tools/ptpd_wrapper/linuxptp/recording_sink.h"

namespace {

using ptpd::CommandLine;
using ptpd::DaemonConfig;

class LinuxPtpEngineFailure : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(directory_.path().empty());
        dir_ = directory_.path();
        config_.engine = ptpd::EngineKind::linuxptp;
        // Only named here, not created, so making it is left to the engine.
        config_.runDirectory = dir_ + "/run";
        commandLine_ = {{"instID", "55aa" + std::to_string(getpid())}, {"interface", "nosuchif0"}};
    }
    testsupport::TemporaryDirectory directory_;

    // Runs the engine; returns its result and keeps its standard error.
    int run() {
        ptpd::linuxptp::LinuxPtpEngine engine(commandLine_, config_);
        std::atomic<bool> stop{false};
        testing::internal::CaptureStderr();
        int result = engine.run(sink_, stop);
        stderr_ = testing::internal::GetCapturedStderr();
        return result;
    }
    std::vector<std::string> runDirectoryFiles() const {
        std::vector<std::string> names;
        DIR* listing = opendir(config_.runDirectory.c_str());
        while (dirent* entry = listing ? readdir(listing) : nullptr) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        if (listing) closedir(listing);
        return names;
    }
    // One run of the engine that fails with message (a whole line of its
    // standard error) and one final reason carrying it; the sink may hold
    // the reasons of earlier runs of the same test.
    void expectCleanFailure(const std::string& message) {
        const size_t reasonsBefore = sink_.finalReasons().size();
        EXPECT_EQ(run(), 1);
        EXPECT_NE(stderr_.find(message), std::string::npos) << stderr_;
        EXPECT_TRUE(sink_.qualities().empty());
        EXPECT_TRUE(sink_.offsets().empty());
        EXPECT_TRUE(runDirectoryFiles().empty());
        const auto reasons = sink_.finalReasons();
        ASSERT_EQ(reasons.size(), reasonsBefore + 1);
        std::string text = message.substr(message.rfind("ptpd_wrapper: ", 0) == 0 ? 14 : 0);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        EXPECT_NE(reasons.back().value.find(text), std::string::npos) << reasons.back().value;
        EXPECT_NE(stderr_.find("ptpd_wrapper: " + reasons.back().value + "\n"), std::string::npos)
            << stderr_;
    }

    std::string dir_;
    DaemonConfig config_;
    CommandLine commandLine_;
    linuxptptest::RecordingSink sink_;
    std::string stderr_;
};

TEST_F(LinuxPtpEngineFailure, UnmappableCommandLine) {
    commandLine_["bmcaMode"] = "sometimes";
    expectCleanFailure("ptpd_wrapper: command-line key bmcaMode has the value \"sometimes\"");
}

TEST_F(LinuxPtpEngineFailure, ReservedOptionInTheDaemonConfiguration) {
    config_.ptp4lOptions = {"free_running 0"};
    expectCleanFailure("ptp4l option free_running cannot be given in the daemon configuration");
}

TEST_F(LinuxPtpEngineFailure, Ptp4lThatCannotBeExecuted) {
    config_.ptp4lPath = dir_ + "/no-ptp4l";
    expectCleanFailure("ptpd_wrapper: ptp4l exited with status 127");
}

TEST_F(LinuxPtpEngineFailure, Ptp4lThatEndsAtOnce) {
    // Stands in for a ptp4l that rejects its configuration or interface.
    config_.ptp4lPath = "false";
    // Here the program did start and returned 1 itself, unlike the 127 for one that cannot be
    // executed.
    expectCleanFailure("ptpd_wrapper: ptp4l exited with status 1");
}

// What a ptp4l that ended said last on its standard error completes the
// reason; its standard output does not.
TEST_F(LinuxPtpEngineFailure, Ptp4lThatEndsWithItsOwnErrorLines) {
    const std::string script = dir_ + "/ptp4l";
    {
        std::FILE* file = std::fopen(script.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(
            "#!/bin/sh\necho 'port 1: INITIALIZING to LISTENING'\n"
            "echo 'first complaint' >&2\necho 'unknown option bogus at line 4' >&2\n"
            "echo 'failed to parse configuration file' >&2\nexit 254\n",
            file);
        std::fclose(file);
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    }
    config_.ptp4lPath = script;
    expectCleanFailure(
        "ptpd_wrapper: ptp4l exited with status 254 (ptp4l: first complaint; unknown option bogus "
        "at line 4; failed to parse configuration file)");
    EXPECT_EQ(sink_.finalReasons()[0].value.find("LISTENING"), std::string::npos);
}

TEST_F(LinuxPtpEngineFailure, RunDirectoryThatCannotBeMade) {
    config_.runDirectory = "/proc/self/no/such";
    EXPECT_EQ(run(), 1);
    EXPECT_NE(stderr_.find("mkdir /proc/self/no"), std::string::npos) << stderr_;
    ASSERT_EQ(sink_.finalReasons().size(), 1u);
    EXPECT_NE(sink_.finalReasons()[0].value.find("mkdir /proc/self/no"), std::string::npos);
}

// A ptp4lConfig that cannot be read as the administrator's file ends the
// engine before ptp4l runs, never as an empty file and never blocked.
TEST_F(LinuxPtpEngineFailure, Ptp4lConfigThatIsNotARegularFileOfAtMostOneMebibyte) {
    const auto files = testsupport::hostileFiles(directory_, fileio::maximumConfigurationBytes);
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        config_.ptp4lConfigFile = file.path;
        expectCleanFailure("ptpd_wrapper: cannot read ptp4lConfig " + file.path + ": " +
                           file.reason + "\n");
    }
}

}  // namespace
