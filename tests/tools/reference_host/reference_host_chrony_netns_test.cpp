// The reference host feeding a real chronyd: a ptp4l master in one network
// namespace, the host with a linuxptp slave instance and --chrony-socket in
// the other, and chronyd -x (it never touches the system clock) with the
// host's SOCK socket as its only source, its own configuration, pid file
// and command socket in the test's folder, and no network port.  Both ends
// share the system clock, so the true offset is about zero; a known
// delayAsymmetry on the slave shows the sign chronyd sees.  Root only.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"
#include "tests/tools/reference_host/host_netns_commands.h"
#include "tests/tools/reference_host/private_chronyd.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"

namespace {

using namespace std::chrono;
using chronytest::fieldsOf;
using chronytest::PrivateChronyd;
using hostnetnstest::hostCommand;
using hostnetnstest::masterCommand;
using hostnetnstest::readFile;
using linuxptptest::ClockDiscipline;
using linuxptptest::NetnsPair;
using linuxptptest::readClockDiscipline;
using testsupport::linesContaining;
using testsupport::TemporaryDirectory;
using ptpd::linuxptp::Ptp4lProcess;

// What chronyc reports of the one source and of the clock.
struct ChronyView {
    bool selected = false;        // '*' in sources
    double sourceOffset = 0.0;    // sources' last sample: positive when the local clock is ahead
    double systemTimeSlow = 0.0;  // tracking's System time: positive when the clock is slow
    // The local clock's offset from the reference, positive when ahead.
    // chronyd -x corrects a virtual clock once the source is selected: the
    // correction moves from the source's offsets into System time.
    double localOffset() const { return sourceOffset - systemTimeSlow; }
};

class ChronyFeedByTheHost : public testing::Test {
protected:
    void SetUp() override {
        const std::string reason = linuxptptest::netnsUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        const std::string chronyReason = PrivateChronyd::unavailableReason();
        if (!chronyReason.empty()) GTEST_SKIP() << chronyReason;
        before_ = readClockDiscipline();
        std::string failedFolder;
        ASSERT_TRUE(chronyd_.prepareFolders(&failedFolder)) << failedFolder;
        pair_.emplace();
    }
    void TearDown() override {
        if (!pair_) return;
        host_.reset();
        chronyd_.reset();
        master_.reset();
        pair_.reset();
        const ClockDiscipline after = readClockDiscipline();
        EXPECT_EQ(after.freq, before_.freq) << "the clock's frequency changed";
        EXPECT_EQ(after.status, before_.status) << "the clock's status changed";
    }

    void startMaster() { master_.emplace(masterCommand(*pair_, dir_)); }

    void startHost(long delayAsymmetryNs) {
        host_.emplace(
            hostCommand(*pair_, dir_, hostLog(), sampleSocket(),
                        "ptp4lOption = delayAsymmetry " + std::to_string(delayAsymmetryNs) + "\n"));
    }

    ChronyView view() const {
        ChronyView seen;
        const std::string sources = chronyd_.query("sources");
        for (const std::string& line : linesContaining(sources, "SOC")) {
            const std::vector<std::string> fields = fieldsOf(line);
            if (fields.size() < 10) continue;
            seen.selected = fields[1] == "*";
            seen.sourceOffset = std::atof(fields[7].c_str());
        }
        const std::vector<std::string> tracking = fieldsOf(chronyd_.query("tracking"));
        if (tracking.size() > 4) seen.systemTimeSlow = std::atof(tracking[4].c_str());
        return seen;
    }

    std::optional<ChronyView> waitForSelection(bool selected, seconds timeout) const {
        const auto deadline = steady_clock::now() + timeout;
        do {
            const ChronyView seen = view();
            if (seen.selected == selected) return seen;
            std::this_thread::sleep_for(milliseconds(500));
        } while (steady_clock::now() < deadline);
        return std::nullopt;
    }

    // Until, with the source selected, chronyd's view of the local clock is
    // within 100 us of expected (its correction moves from the source's
    // offsets into System time over a few samples) and it took samples
    // enough for the counts checked after the run; the last view seen when
    // the time runs out.
    ChronyView waitForOffsetNear(double expected, int samples, seconds timeout) const {
        const auto deadline = steady_clock::now() + timeout;
        ChronyView seen = view();
        while (!(seen.selected && std::abs(seen.localOffset() - expected) <= 100e-6 &&
                 samplesAccepted() >= samples) &&
               steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(500));
            seen = view();
        }
        return seen;
    }

    // Raw samples in chronyd's refclocks.log: those with a sequence number
    // in the fourth column (filtered ones have '-').
    int samplesAccepted() const {
        std::stringstream log(readFile(chronyd_.refclocksLogPath()));
        int count = 0;
        for (std::string line; std::getline(log, line);) {
            std::stringstream fields(line);
            std::string date, time, refid, sequence;
            fields >> date >> time >> refid >> sequence;
            if (refid == "SOC0" && !sequence.empty() && sequence != "-") ++count;
        }
        return count;
    }

    std::string sampleSocket() const { return dir_.file("marlet.sock"); }
    std::string hostLog() const { return dir_.file("host.log"); }
    std::string logs() const {
        return "--- host\n" + readFile(hostLog()) + "--- chronyd\n" + chronyd_.log();
    }

    TemporaryDirectory dir_;
    std::optional<NetnsPair> pair_;
    PrivateChronyd chronyd_{dir_};
    std::optional<Ptp4lProcess> master_, host_;
    ClockDiscipline before_{};
};

// The local clock's offset as chronyd judges it, for no bias and for a
// delay asymmetry that makes the local clock appear 500 us behind.  Real
// ptp4l and a real chronyd: selection and loss take their real seconds.
TEST_F(ChronyFeedByTheHost, ChronydSelectsTheSourceWithTheOffsetItsBiasGives) {
    struct Case {
        long delayAsymmetryNs;
        double expectedOffset;  // seconds, positive when the local clock is ahead
    };
    for (const Case& c : {Case{0, 0.0}, Case{500000, -500e-6}}) {
        SCOPED_TRACE("delayAsymmetry " + std::to_string(c.delayAsymmetryNs));
        startMaster();
        chronyd_.start(pair_->slaveNamespace(), sampleSocket());
        startHost(c.delayAsymmetryNs);
        const auto started = steady_clock::now();
        const std::optional<ChronyView> selected = waitForSelection(true, seconds(60));
        ASSERT_TRUE(selected) << logs();
        std::printf("chronyd selected the host's source %.1f s after the start\n",
                    duration<double>(steady_clock::now() - started).count());
        const ChronyView settled = waitForOffsetNear(c.expectedOffset, 5, seconds(10));
        std::printf(
            "chronyd: source offset %+.1f us, system time %+.1f us slow, local clock %+.1f us\n",
            settled.sourceOffset * 1e6, settled.systemTimeSlow * 1e6, settled.localOffset() * 1e6);
        EXPECT_TRUE(settled.selected);
        EXPECT_NEAR(settled.localOffset(), c.expectedOffset, 100e-6) << logs();

        // Without a master the instance leaves SLAVE and the host goes quiet.
        master_->stop(seconds(5));
        const auto masterGone = steady_clock::now();
        EXPECT_TRUE(waitForSelection(false, seconds(30))) << logs();
        std::printf("chronyd dropped the source %.1f s after the master stopped\n",
                    duration<double>(steady_clock::now() - masterGone).count());

        host_->stop(seconds(20));
        std::this_thread::sleep_for(milliseconds(500));
        chronyd_.stop(seconds(10));
        const std::vector<std::string> summary =
            linesContaining(readFile(hostLog()), "chrony samples: sent ");
        ASSERT_EQ(summary.size(), 1u) << logs();
        const int sent = std::atoi(summary[0].substr(summary[0].find("sent ") + 5).c_str());
        const int accepted = samplesAccepted();
        std::printf("chrony samples: %d sent by the host, %d accepted by chronyd\n", sent,
                    accepted);
        EXPECT_GE(sent, 5) << logs();
        // Every sample sent while chronyd ran was of the right form and in time.
        EXPECT_LE(accepted, sent);
        EXPECT_GE(accepted, sent - 1) << readFile(chronyd_.refclocksLogPath());

        host_.reset();
        chronyd_.reset();
        master_.reset();
        std::remove(chronyd_.refclocksLogPath().c_str());
    }
}

}  // namespace
