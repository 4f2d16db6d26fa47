// A slave that hears no master is told apart from one still starting: the
// engine names the wait once it is past anything ptp4l's announce time-out
// explains, and takes the name back when a master is selected.  A real
// ptp4l on one end of a veth pair; the clock is never touched.
// Real time kept: real ptp4l processes take their real sync, announce and time-out seconds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "tests/tools/ptpd_wrapper/linuxptp/netns_engine.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"
#include "tests/tools/ptpd_wrapper/linuxptp/stderr_capture.h"

namespace {

using namespace std::chrono;

class StallEndToEnd : public linuxptptest::NetnsFixture<> {};

bool hasStall(const std::string& metaData) {
    return metaData.find("\"stall\":") != std::string::npos;
}

TEST_F(StallEndToEnd, NoMasterIsNamedOnceAndClearedWhenAMasterIsSelected) {
    linuxptptest::StandardErrorCapture errors(dir_.file("stderr"));
    linuxptptest::EngineInNamespace engine(
        pair_->slaveNamespace(),
        linuxptptest::slaveOnlyCommandLine(*pair_, "st" + std::to_string(getpid())),
        linuxptpConfig());
    // One Announce a second, time-out 3: (3 + 3) s of LISTENING.
    const std::string line = "no master heard on " + pair_->slaveInterface() + " in 6 s";
    const auto start = steady_clock::now();
    ASSERT_TRUE(linuxptptest::awaitLine(dir_.file("stderr"), line, seconds(30)))
        << "not said within 30 s";
    const double saidAfter = duration<double>(steady_clock::now() - start).count();
    std::printf("said after %.1f s\n", saidAfter);
    EXPECT_GE(saidAfter, 5.9) << "said before the announce time-out could explain the wait";
    ASSERT_TRUE(engine.sink().waitForQuality(
        [&](const ptpd::QualityReport& q) {
            return q.reason.find("; " + line) != std::string::npos;
        },
        seconds(5)))
        << "the quality reason does not carry it";
    auto metaData = engine.sink().metaData();
    ASSERT_FALSE(metaData.empty());
    EXPECT_NE(metaData.back().value.find("\"stall\":\"" + line + "\""), std::string::npos)
        << metaData.back().value;

    linuxptptest::MasterPtp4l master(*pair_, dir_);
    steady_clock::time_point slaveAt;
    ASSERT_TRUE(engine.sink().waitForQuality(
        [](const ptpd::QualityReport& q) { return q.portState == ptpd::PortState::slave; },
        seconds(40), &slaveAt))
        << "no SLAVE within 40 s of the master's start";
    EXPECT_EQ(engine.sink().qualities().back().value.reason.find(line), std::string::npos);
    // The metadata that follows the port's change has no stall.
    const auto deadline = steady_clock::now() + seconds(5);
    while (hasStall(engine.sink().metaData().back().value) && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_FALSE(hasStall(engine.sink().metaData().back().value))
        << engine.sink().metaData().back().value;
    EXPECT_EQ(engine.finish(), 0);
    master.stop();
    const std::string said = errors.finish();
    size_t count = 0;
    for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << said;
}

}  // namespace
