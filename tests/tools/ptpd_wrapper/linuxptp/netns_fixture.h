// What every end-to-end test in a NetnsPair shares: the fixture that skips
// where the machine cannot run it, gives it a scratch folder and a fresh
// pair and checks at the end that the clock's frequency and status are
// unchanged; and the stock ptp4l master in the pair's master namespace.
#ifndef MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_NETNS_FIXTURE_H
#define MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_NETNS_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/temporary_directory.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"
#include "tools/ptpd_wrapper/base/daemon_config.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"

namespace linuxptptest {

// Base is testing::Test, or testing::TestWithParam<...> for a table of
// cases.  No ptp4l of these tests may steer the clock (each runs without
// CAP_SYS_TIME); the check at the end is the proof.
template <class Base = testing::Test>
class NetnsFixture : public Base {
protected:
    void SetUp() override {
        const std::string reason = netnsUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        const std::string missing = missingPrerequisite();
        if (!missing.empty()) GTEST_SKIP() << missing;
        ASSERT_FALSE(dir_.path().empty());
        before_ = readClockDiscipline();
        pair_.emplace();
    }
    void TearDown() override {
        if (!pair_) return;
        pair_.reset();
        const ClockDiscipline after = readClockDiscipline();
        EXPECT_EQ(after.freq, before_.freq) << "the clock's frequency changed";
        EXPECT_EQ(after.status, before_.status) << "the clock's status changed";
    }

    // Why this test cannot run here beyond what every one needs, or empty.
    virtual std::string missingPrerequisite() const { return ""; }

    // The daemons' run directory, in the scratch folder.
    std::string runDirectory() const { return dir_.file("run"); }
    // The linuxptp engine with its run files in runDirectory().
    ptpd::DaemonConfig linuxptpConfig() const {
        ptpd::DaemonConfig config;
        config.engine = ptpd::EngineKind::linuxptp;
        config.runDirectory = runDirectory();
        return config;
    }

    testsupport::TemporaryDirectory dir_;
    std::optional<NetnsPair> pair_;
    ClockDiscipline before_{};
};

// "ptp4l <arguments>" in the master namespace, without CAP_SYS_TIME.
std::unique_ptr<ptpd::linuxptp::Ptp4lProcess> startMasterPtp4l(
    const NetnsPair& pair, const std::vector<std::string>& arguments);

// A clock identity no other test process uses at the same time.
std::string uniqueMasterIdentity();

// A ptp4l master on the pair's master interface: free running, software
// stamps, one Announce a second (time-out 3), one Sync every
// 2^logSyncInterval s, its configuration and its management socket
// ("master.sock") in dir.  With an identity, a grandmaster of that identity
// and a known quality: priority1 77, clockClass 13, clockAccuracy 0x22
// (250 ns), offsetScaledLogVariance 0x4e5d.
class MasterPtp4l {
public:
    MasterPtp4l(const NetnsPair& pair, const testsupport::TemporaryDirectory& dir,
                const std::string& identity = "", int logSyncInterval = 0);

    // SIGTERM, then SIGKILL when it has not ended within 5 s.
    void stop();
    const std::string& socketPath() const { return socketPath_; }

private:
    std::string socketPath_;
    std::unique_ptr<ptpd::linuxptp::Ptp4lProcess> process_;
};

}  // namespace linuxptptest

#endif
