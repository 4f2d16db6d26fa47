// A leap second announced by a real ptp4l master reaches the clock
// consumer: the master's leap flags are set and cleared through its
// management socket (pmc SET GRANDMASTER_SETTINGS_NP), and every SOCK
// sample the reference host sends carries the matching leap field soon
// after, to a listener of the test's own and to a real chronyd -x, which
// keeps the source selected meanwhile.  The instance's ptp4l never arms
// the leap on the system clock: its status shows neither STA_INS nor
// STA_DEL.  Root only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/timex.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"
#include "tests/tools/reference_host/chrony_listener.h"
#include "tests/tools/reference_host/host_netns_commands.h"
#include "tests/tools/reference_host/private_chronyd.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"

namespace {

using namespace std::chrono;
using chronytest::ChronyListener;
using chronytest::PrivateChronyd;
using hostnetnstest::hostCommand;
using hostnetnstest::masterCommand;
using hostnetnstest::readFile;
using chronytest::ReceivedSample;
using linuxptptest::ClockDiscipline;
using linuxptptest::NetnsPair;
using linuxptptest::readClockDiscipline;
using ptpd::linuxptp::Ptp4lProcess;
using testsupport::linesContaining;
using testsupport::TemporaryDirectory;

// logAnnounceInterval 0 on both ends: one announce a second.  A change of
// the master's flags is seen by the slave's ptp4l with its next announce
// and by the daemon at its next state poll.
constexpr seconds announceInterval{1};
constexpr auto leapBound = 2 * announceInterval + seconds(2);

struct LeapFlags {
    const char* name;
    bool leap61;
    bool leap59;
    int sockLeap;  // the SOCK sample's leap field it gives
};

class LeapToChrony : public testing::Test {
protected:
    void SetUp() override {
        const std::string reason = linuxptptest::netnsUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        if (access("/usr/sbin/pmc", X_OK) != 0) GTEST_SKIP() << "needs linuxptp's pmc";
        before_ = readClockDiscipline();
        chmod(dir_.path().c_str(), 0755);
        pair_.emplace();
    }
    void TearDown() override {
        if (!pair_) return;
        host_.reset();
        chronyd_.reset();
        master_.reset();
        pair_.reset();
        const ClockDiscipline after = readClockDiscipline();
        EXPECT_EQ(after.status & (STA_INS | STA_DEL), 0)
            << "a leap second was armed on the system clock";
        EXPECT_EQ(after.status, before_.status) << "the clock's status changed";
        EXPECT_EQ(after.freq, before_.freq) << "the clock's frequency changed";
    }

    void startMaster() { master_.emplace(masterCommand(*pair_, dir_)); }

    void startHost(const std::string& chronySocket) {
        host_.emplace(hostCommand(*pair_, dir_, hostLog(), chronySocket));
    }

    // All eleven values of GRANDMASTER_SETTINGS_NP, the master's own apart
    // from the leap flags.  The master keeps its arbitrary time scale: its
    // software-stamped clock is the system clock, UTC.
    void announce(const LeapFlags& flags) {
        const std::string settings =
            std::string("SET GRANDMASTER_SETTINGS_NP clockClass 13 clockAccuracy 0x22 ") +
            "offsetScaledLogVariance 0xffff currentUtcOffset 37 leap61 " +
            (flags.leap61 ? "1" : "0") + " leap59 " + (flags.leap59 ? "1" : "0") +
            " currentUtcOffsetValid 1 ptpTimescale 0 timeTraceable 0 frequencyTraceable 0 "
            "timeSource 0xa0";
        const auto result =
            testsupport::run("/usr/sbin/pmc", {"-u", "-b", "0", "-s", dir_.file("master.sock"),
                                               "-i", dir_.file("pmc.sock"), settings});
        ASSERT_EQ(result.exitStatus, 0) << result.output << result.errors;
        ASSERT_FALSE(linesContaining(result.output, "GRANDMASTER_SETTINGS_NP").empty())
            << result.output << result.errors;
        // The master answers with the settings now in force.
        const std::pair<const char*, bool> answered[] = {{"leap61", flags.leap61},
                                                         {"leap59", flags.leap59}};
        for (const auto& [name, value] : answered) {
            const std::vector<std::string> lines = linesContaining(result.output, name);
            ASSERT_EQ(lines.size(), 1u) << result.output;
            std::stringstream words(lines[0]);
            std::string word, last;
            while (words >> word) last = word;
            EXPECT_EQ(last, value ? "1" : "0") << lines[0];
        }
    }

    // The generated ptp4l configuration of the running instance.
    std::string instancePtp4lConfig() const {
        for (const std::string& name : linuxptptest::filesIn(runDirectory())) {
            if (name.rfind("ptp4l-", 0) == 0 && name.size() > 5 &&
                name.substr(name.size() - 5) == ".conf") {
                return readFile(runDirectory() + "/" + name);
            }
        }
        return "";
    }

    std::string instanceJsonStatus() const {
        for (const std::string& name : linuxptptest::filesIn(runDirectory())) {
            if (name.size() > 5 && name.substr(name.size() - 5) == ".json") {
                return readFile(runDirectory() + "/" + name);
            }
        }
        return "";
    }

    // The host command puts it there.
    std::string runDirectory() const { return dir_.file("run"); }
    std::string hostLog() const { return dir_.file("host.log"); }
    std::string logs() const {
        return "--- host\n" + readFile(hostLog()) + "--- master\n" +
               readFile(dir_.file("master.log"));
    }

    TemporaryDirectory dir_;
    std::optional<NetnsPair> pair_;
    PrivateChronyd chronyd_{dir_};
    std::optional<Ptp4lProcess> master_, host_;
    ClockDiscipline before_{};
};

bool waitFor(const std::function<bool()>& done, steady_clock::duration timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (!done()) {
        if (steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return true;
}

std::vector<ReceivedSample> since(const ChronyListener& listener, steady_clock::time_point from) {
    std::vector<ReceivedSample> samples;
    for (const ReceivedSample& sample : listener.received()) {
        if (sample.at >= from) samples.push_back(sample);
    }
    return samples;
}

// Set, cleared, the other way, cleared: within the bound of each change
// every sample carries the new leap field, and none an unrelated one.
// Real ptp4l on both ends: each change waits for real announces and for
// three once-a-second samples after the bound (about 7 s a change).
TEST_F(LeapToChrony, EverySampleCarriesTheAnnouncedLeapSoonAfterTheChange) {
    ChronyListener listener(dir_.file("chrony.sock"));
    ASSERT_TRUE(listener.bound());
    startMaster();
    startHost(dir_.file("chrony.sock"));
    ASSERT_TRUE(waitFor([&] { return listener.samples() >= 3; }, seconds(60))) << logs();
    for (const ReceivedSample& sample : listener.received()) EXPECT_EQ(sample.leap, 0);
    const std::string ptp4lConfig = instancePtp4lConfig();
    EXPECT_NE(ptp4lConfig.find("\nkernel_leap 0\n"), std::string::npos) << ptp4lConfig;

    const LeapFlags changes[] = {{"leap61 set", true, false, 1},
                                 {"leap61 cleared", false, false, 0},
                                 {"leap59 set", false, true, 2},
                                 {"leap59 cleared", false, false, 0}};
    int previous = 0;
    for (const LeapFlags& change : changes) {
        SCOPED_TRACE(change.name);
        const auto set = steady_clock::now();
        announce(change);
        // The first sample with the new field, then at least three more
        // after the bound, all with it.
        ASSERT_TRUE(waitFor(
            [&] {
                const auto late = since(listener, set + leapBound);
                return late.size() >= 3;
            },
            leapBound + seconds(20)))
            << logs();
        std::optional<steady_clock::time_point> first;
        for (const ReceivedSample& sample : since(listener, set)) {
            EXPECT_TRUE(sample.leap == previous || sample.leap == change.sockLeap) << sample.leap;
            if (sample.leap == change.sockLeap && !first) first = sample.at;
            if (first) {
                EXPECT_EQ(sample.leap, change.sockLeap) << "went back after the change was seen";
            }
        }
        for (const ReceivedSample& sample : since(listener, set + leapBound)) {
            EXPECT_EQ(sample.leap, change.sockLeap);
        }
        ASSERT_TRUE(first);
        std::printf("%s: the first sample with leap %d %.1f s after the SET (bound %.0f s)\n",
                    change.name, change.sockLeap, duration<double>(*first - set).count(),
                    duration<double>(leapBound).count());
        previous = change.sockLeap;
    }
    // The daemon's status shows the last state; the metadata carried the
    // offset the master announces.
    const std::string status = instanceJsonStatus();
    EXPECT_NE(status.find("\"leapPending\":\t\"none\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"currentUtcOffset\":\t37"), std::string::npos) << status;
}

// chronyd applies a leap only at the end of 30 June or 31 December; on
// another day the announced flag changes nothing of its choice: the source
// stays selected while the flag is set and after it is cleared.  Real
// ptp4l and a real chronyd: the windows it stays selected in are real time.
TEST_F(LeapToChrony, ChronydKeepsTheSourceSelectedWhileALeapIsAnnounced) {
    const std::string chronyReason = PrivateChronyd::unavailableReason();
    if (!chronyReason.empty()) GTEST_SKIP() << chronyReason;
    std::string failedFolder;
    ASSERT_TRUE(chronyd_.prepareFolders(&failedFolder)) << failedFolder;
    const std::string sampleSocket = dir_.file("marlet.sock");
    chronyd_.start(pair_->slaveNamespace(), sampleSocket);
    startMaster();
    startHost(sampleSocket);
    const auto selected = [&] { return chronyd_.sourceSelected(); };
    ASSERT_TRUE(waitFor(selected, seconds(60))) << logs() << chronyd_.log();

    announce({"leap61 set", true, false, 1});
    const auto set = steady_clock::now();
    int checks = 0;
    while (steady_clock::now() < set + leapBound + seconds(8)) {
        EXPECT_TRUE(selected()) << "after " << duration<double>(steady_clock::now() - set).count()
                                << " s";
        ++checks;
        std::this_thread::sleep_for(milliseconds(500));
    }
    EXPECT_GE(checks, 10);
    const std::string tracking = chronyd_.query("tracking");
    std::printf("chronyd tracking with leap61 announced: %s", tracking.c_str());

    announce({"leap61 cleared", false, false, 0});
    std::this_thread::sleep_for(leapBound);
    EXPECT_TRUE(selected()) << logs();
}

}  // namespace
