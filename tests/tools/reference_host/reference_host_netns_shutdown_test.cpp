// A shutdown signal to the reference host's whole process group while it
// runs a linuxptp instance (with ptp4l as its master in another network
// namespace) next to a simulated one: only the host may act on it, and it
// stops both daemons, and the daemon its ptp4l, without a failure report.
// Root only; nothing here can set the clock (ptp4l runs without
// CAP_SYS_TIME).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/instance_files.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"

namespace {

using namespace std::chrono_literals;
using instancefiles::daemonIsGone;
using instancefiles::waitForRunningDaemons;
using linuxptptest::NetnsPair;
using linuxptptest::processesMentioning;
using testsupport::linesContaining;
using testsupport::RunOptions;
using testsupport::TemporaryDirectory;
using ptpd::linuxptp::Ptp4lProcess;

std::vector<pid_t> waitForProcessesMentioning(const std::string& text,
                                              std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<pid_t> found;
    while ((found = processesMentioning(text)).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    return found;
}

class GroupSignalToTheHostWithLinuxPtp : public testing::Test {
protected:
    void SetUp() override {
        const std::string reason = linuxptptest::netnsUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        pair_.emplace();
        runDirectory_ = dir_.file("run");
        dir_.write("ptp.conf", "engine = linuxptp\nrunDirectory = " + runDirectory_ + "\n");
        master_.emplace(*pair_, dir_);
    }
    void TearDown() override {
        master_.reset();
        pair_.reset();
    }

    std::string linuxptpConfiguration(const std::string& statusFile) const {
        return "{\"interface\":\"" + pair_->slaveInterface() +
               "\",\"bmcaMode\":\"slaveonly\",\"logSyncInterval\":0,\"logAnnounceInterval\":0,"
               "\"announceReceiptTimeout\":3,\"statusFile\":\"" +
               statusFile + "\",\"configFile\":\"" + dir_.file("ptp.conf") + "\"}";
    }

    TemporaryDirectory dir_;
    std::string runDirectory_;
    std::optional<NetnsPair> pair_;
    std::optional<linuxptptest::MasterPtp4l> master_;
};

TEST_F(GroupSignalToTheHostWithLinuxPtp, BothInstancesStopInOrderWithoutReports) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const std::vector<std::string> statusFiles = {dir_.file("linuxptp.status"),
                                                      dir_.file("simulated.status")};
        RunOptions options;
        options.ownProcessGroup = true;
        options.deadline = 60s;
        std::vector<pid_t> daemons, ptp4l;
        // ip netns exec runs the launcher in place, so the host keeps this pid.
        const auto result = testsupport::run(
            "/bin/sh",
            {"-c", "exec ip netns exec \"$0\" \"$@\"", pair_->slaveNamespace(),
             MARLET_STAGE_LAUNCHER, "--duration", "120", linuxptpConfiguration(statusFiles[0]),
             instancefiles::fastConfiguration("eth0", statusFiles[1])},
            [&](pid_t host) {
                daemons = waitForRunningDaemons(statusFiles, 15s);
                ptp4l = waitForProcessesMentioning(runDirectory_ + "/ptp4l-", 10s);
                for (const pid_t pid : daemons) EXPECT_NE(getpgid(pid), host) << "daemon " << pid;
                for (const pid_t pid : ptp4l) EXPECT_NE(getpgid(pid), host) << "ptp4l " << pid;
                // Paused, as a busy host may be, while the signal reaches
                // whoever is in its group.
                kill(host, SIGSTOP);
                kill(-host, signal);
                std::this_thread::sleep_for(1500ms);
                kill(host, SIGCONT);
            },
            options);
        ASSERT_EQ(daemons.size(), 2u) << result.output << result.errors;
        ASSERT_EQ(ptp4l.size(), 1u) << "the linuxptp instance's ptp4l";
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(linesContaining(result.output, "FAILURE REPORT").size(), 0u) << result.output;
        for (const pid_t pid : daemons) EXPECT_TRUE(daemonIsGone(pid)) << pid;
        EXPECT_TRUE(processesMentioning(runDirectory_ + "/ptp4l-").empty());
        for (const std::string& path : statusFiles) std::remove(path.c_str());
    }
}

}  // namespace
