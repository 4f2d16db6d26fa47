// Time stamping and time scale end to end on a veth pair: hardware stamping
// asked for on an interface that has none, and software stamps from a
// master that announces the PTP time scale.  The clock is never touched:
// every ptp4l runs free and without CAP_SYS_TIME.
// Real time kept: real ptp4l processes take their real sync, announce and time-out seconds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/tools/ptpd_wrapper/linuxptp/netns_engine.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"
#include "tools/ptpd_wrapper/linuxptp/management_client.h"

namespace {

using namespace std::chrono;
using ptpd::PortState;

class StampingEndToEnd : public linuxptptest::NetnsFixture<> {
protected:
    ptpd::DaemonConfig config_ = linuxptpConfig();
};

TEST_F(StampingEndToEnd, HardwareStampingOnAVethFailsNamingTheInterface) {
    ptpd::CommandLine commandLine =
        linuxptptest::slaveOnlyCommandLine(*pair_, "hw" + std::to_string(getpid()));
    commandLine["hwTimestamping"] = "1";
    auto start = steady_clock::now();
    linuxptptest::DaemonOutcome outcome = linuxptptest::runDaemonProcess(
        pair_->slaveNamespace(), commandLine, config_, dir_.file("errors"), seconds(20));
    // A non-zero exit is what the plug-in's watchdog reports to the host.
    EXPECT_EQ(outcome.exitStatus, 1) << outcome.errors;
    EXPECT_LT(steady_clock::now() - start, seconds(10));
    EXPECT_NE(outcome.errors.find("interface " + pair_->slaveInterface() +
                                  " has no hardware time stamping"),
              std::string::npos)
        << outcome.errors;
    EXPECT_TRUE(linuxptptest::processesMentioning(config_.runDirectory + "/ptp4l-").empty());
}

// GRANDMASTER_SETTINGS_NP's dataField: the clock quality, then the UTC
// offset, the time-properties flags and the time source.
std::vector<uint8_t> grandmasterSettings(int16_t utcOffset, uint8_t flags) {
    return {13,
            0x22,
            0x4e,
            0x5d,
            static_cast<uint8_t>(utcOffset >> 8),
            static_cast<uint8_t>(utcOffset),
            flags,
            0x20};
}

// ptp4l with software stamps sets its master's time against the system
// clock, which is UTC, and takes the announced UTC offset off a master on
// the PTP time scale itself.  This master's clock is the (UTC) system
// clock but it claims the PTP time scale with 37 s, so the host must see
// its time 37 s behind, as it would with hardware stamps (see the unit
// tests with a simulated PHC): not 0 s (the offset ignored) and not 74 s
// (applied twice).
TEST_F(StampingEndToEnd, SoftwareStampsFromAMasterOnThePtpTimeScaleReachTheHostAsUtc) {
    linuxptptest::MasterPtp4l master(*pair_, dir_);
    {
        ptpd::linuxptp::ManagementClient client(master.socketPath(), dir_.file("test.client"));
        auto deadline = steady_clock::now() + seconds(10);
        for (;;) {
            try {
                constexpr uint16_t grandmasterSettingsNp = 0xC001;
                // UTC offset valid, PTP time scale, time traceable.
                client.set(grandmasterSettingsNp, grandmasterSettings(37, 0x1C), milliseconds(500));
                break;
            } catch (const ptpd::linuxptp::ManagementError& error) {
                ASSERT_LT(steady_clock::now(), deadline) << error.what();
                std::this_thread::sleep_for(milliseconds(100));
            }
        }
    }
    linuxptptest::EngineInNamespace engine(
        pair_->slaveNamespace(),
        linuxptptest::slaveOnlyCommandLine(*pair_, "ts" + std::to_string(getpid())), config_);
    ASSERT_TRUE(engine.sink().waitForQuality(
        [](const ptpd::QualityReport& q) { return q.portState == PortState::slave; }, seconds(30)));
    std::this_thread::sleep_for(seconds(4));
    auto offsets = engine.sink().offsets();
    ASSERT_GE(offsets.size(), 2u);
    constexpr int64_t taiMinusUtc = 37'000'000'000;
    // The last samples: the first after SLAVE may still be settling.
    for (size_t i = offsets.size() - 2; i < offsets.size(); ++i) {
        int64_t localMinusReference = offsets[i].value.tkNanos - offsets[i].value.trNanos;
        EXPECT_LT(std::llabs(localMinusReference - taiMinusUtc), 1'000'000) << localMinusReference;
    }
    std::string metaData = engine.sink().metaData().back().value;
    EXPECT_NE(metaData.find("\"timeStamping\":\"software\""), std::string::npos) << metaData;
    EXPECT_EQ(engine.finish(), 0);
    master.stop();
}

}  // namespace
