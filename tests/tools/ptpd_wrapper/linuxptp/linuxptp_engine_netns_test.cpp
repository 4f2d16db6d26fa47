// The linuxptp engine end to end with real PTP traffic: a Debian ptp4l
// master in one network namespace, the engine (and its ptp4l) in another,
// joined by a veth pair.  Nothing here may touch the machine's clock: every
// ptp4l runs without CAP_SYS_TIME, and the clock's frequency and status are
// read back unchanged.
// Real time kept: real ptp4l processes take their real sync, announce and time-out seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/common/child_check.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_engine.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"
#include "tests/tools/ptpd_wrapper/linuxptp/recording_sink.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"
#include "tools/ptpd_wrapper/base/command_line.h"
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"

namespace {

using namespace std::chrono;
using linuxptptest::EngineInNamespace;
using linuxptptest::filesIn;
using linuxptptest::MasterPtp4l;
using linuxptptest::processesMentioning;
using linuxptptest::RecordingSink;
using linuxptptest::slaveOnlyCommandLine;
using linuxptptest::uniqueMasterIdentity;
using ptpd::PortState;

class LinuxPtpEndToEnd : public linuxptptest::NetnsFixture<> {
protected:
    ptpd::DaemonConfig config_ = linuxptpConfig();
};

std::atomic<bool> daemonStopRequested{false};

// The engine as ptpd_wrapper runs it, in a forked child with a process group
// of its own: SIGINT ignored, SIGTERM stops it; its result is the exit status.
pid_t startDaemonProcess(const std::string& ns, const ptpd::CommandLine& commandLine,
                         const ptpd::DaemonConfig& config) {
    pid_t daemon = fork();
    if (daemon != 0) return daemon;
    setpgid(0, 0);
    signal(SIGINT, SIG_IGN);
    struct sigaction onTerm {};
    onTerm.sa_handler = [](int) { daemonStopRequested = true; };
    sigaction(SIGTERM, &onTerm, nullptr);
    bool entered = true;
    try {
        linuxptptest::enterNamespace(ns);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        entered = false;
    }
    CHILD_CHECK(entered);
    ptpd::linuxptp::LinuxPtpEngine engine(commandLine, config);
    RecordingSink sink;
    _exit(engine.run(sink, daemonStopRequested));
}

// The exit status of child, -1 when it has not ended within bound, -2 when
// it was collected before.
int exitStatusWithin(pid_t child, milliseconds bound) {
    auto deadline = steady_clock::now() + bound;
    int status = 0;
    pid_t collected;
    while ((collected = waitpid(child, &status, WNOHANG)) == 0) {
        if (steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(milliseconds(20));
    }
    if (collected != child) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool isSlave(const ptpd::QualityReport& q) { return q.portState == PortState::slave; }

TEST_F(LinuxPtpEndToEnd, SlaveFollowsARealMasterAndReportsItsLoss) {
    const std::string identity = uniqueMasterIdentity();
    const std::string instID = "e2e" + std::to_string(getpid());
    MasterPtp4l master(*pair_, dir_, identity);
    EngineInNamespace engine(pair_->slaveNamespace(), slaveOnlyCommandLine(*pair_, instID),
                             config_);
    RecordingSink& sink = engine.sink();

    auto start = steady_clock::now();
    steady_clock::time_point slaveAt;
    ASSERT_TRUE(sink.waitForQuality(isSlave, seconds(30), &slaveAt)) << "no SLAVE within 30 s";
    double toSlave = duration<double>(slaveAt - start).count();
    std::printf("time to SLAVE: %.1f s\n", toSlave);
    RecordProperty("timeToSlaveSeconds", std::to_string(toSlave));

    ptpd::QualityReport slave = sink.qualities().back().value;
    EXPECT_EQ(slave.clockAccuracy, 0x22);
    EXPECT_EQ(slave.offsetScaledLogVariance, 0x4e5d);
    EXPECT_NE(slave.reason.find(identity), std::string::npos) << slave.reason;
    // A slave-only ptp4l's own accuracy is 0xFE, "unknown" (read as 0 s):
    // the instance's comes from the grandmaster's 250 ns and the path delay
    // once it is LOCKED, and is none before.
    ASSERT_TRUE(sink.waitForQuality(
        [](const ptpd::QualityReport& q) { return q.reason.rfind("LOCKED: ", 0) == 0; },
        seconds(10)));
    for (const auto& quality : sink.qualities()) {
        const ptpd::QualityReport& q = quality.value;
        if (q.reason.rfind("LOCKED: ", 0) == 0) {
            EXPECT_GE(q.instanceClockAccuracy, 0x22) << q.reason;
            EXPECT_LE(q.instanceClockAccuracy, 0x31) << q.reason;
        } else {
            EXPECT_EQ(q.instanceClockAccuracy, 0x00) << q.reason;
        }
    }

    // Samples at the sync rate (one a second); both ends share one clock.
    std::this_thread::sleep_for(seconds(6));
    auto offsets = sink.offsets();
    ASSERT_GE(offsets.size(), 4u);
    for (size_t i = 1; i < offsets.size(); ++i) {
        int64_t step = offsets[i].value.tkNanos - offsets[i - 1].value.tkNanos;
        EXPECT_GT(step, 500'000'000) << "sample " << i;
        EXPECT_LT(step, 1'500'000'000) << "sample " << i;
    }
    for (const auto& sample : offsets) {
        EXPECT_LT(std::llabs(sample.value.trNanos - sample.value.tkNanos), 1'000'000);
    }
    std::string metaData = sink.metaData().back().value;
    EXPECT_NE(metaData.find("\"grandmasterIdentity\":\"" + identity + "\""), std::string::npos)
        << metaData;
    EXPECT_NE(metaData.find("\"portState\":\"SLAVE\""), std::string::npos) << metaData;
    EXPECT_NE(metaData.find("\"engine\":\"linuxptp\""), std::string::npos) << metaData;

    // announceReceiptTimeout 3 at one announce a second, plus a few seconds.
    master.stop();
    auto stopped = steady_clock::now();
    steady_clock::time_point leftAt;
    ASSERT_TRUE(sink.waitForQuality([](const ptpd::QualityReport& q) { return !isSlave(q); },
                                    seconds(3 + 5), &leftAt, stopped));
    std::printf("left SLAVE %.1f s after the master stopped\n",
                duration<double>(leftAt - stopped).count());
    // The metadata says the grandmaster was lost, and names it only as the last one.
    auto lossReported = [&] {
        auto all = sink.metaData();
        return !all.empty() &&
               all.back().value.find("\"grandmasterLost\":true") != std::string::npos;
    };
    auto deadline = steady_clock::now() + seconds(3);
    while (!lossReported() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    std::string afterLoss = sink.metaData().back().value;
    EXPECT_TRUE(lossReported()) << afterLoss;
    EXPECT_NE(afterLoss.find("\"lastGrandmaster\":{\"identity\":\"" + identity + "\""),
              std::string::npos)
        << afterLoss;
    EXPECT_NE(afterLoss.find("\"lastSampleAt\":\""), std::string::npos) << afterLoss;
    EXPECT_EQ(afterLoss.find("\"grandmasterIdentity\""), std::string::npos) << afterLoss;
    EXPECT_EQ(afterLoss.find("\"offsetFromMasterNs\""), std::string::npos) << afterLoss;
    ptpd::QualityReport left = sink.qualities().back().value;
    EXPECT_NE(left.reason.find(identity + " lost at "), std::string::npos) << left.reason;

    // ptp4l killed: the engine starts another one (at most once per 10 s
    // after the last start), and leaves nothing behind when it stops.
    const std::string ptp4lFiles = config_.runDirectory + "/ptp4l-" +
                                   ptpd::instanceKey(slaveOnlyCommandLine(*pair_, instID)) + "-";
    std::vector<pid_t> ptp4l = processesMentioning(ptp4lFiles);
    ASSERT_EQ(ptp4l.size(), 1u);
    kill(ptp4l[0], SIGKILL);
    auto startedAgain = [&] {
        std::vector<pid_t> now = processesMentioning(ptp4lFiles);
        return now.size() == 1 && now[0] != ptp4l[0];
    };
    deadline = steady_clock::now() + seconds(15);
    while (!startedAgain() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(startedAgain()) << "no ptp4l started after the kill";
    EXPECT_FALSE(engine.waitDone(milliseconds(0))) << "the engine ended with its ptp4l";
    EXPECT_EQ(engine.finish(), 0);
    EXPECT_TRUE(filesIn(config_.runDirectory).empty());
}

// ptp4l's own "master offset" lines (those with a path delay), from a log
// the test has it write.
std::vector<int64_t> printedMasterOffsets(const std::string& log) {
    std::vector<int64_t> offsets;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        long long offset = 0, pathDelay = 0;
        size_t at = line.find("master offset");
        if (at == std::string::npos) continue;
        if (std::sscanf(line.c_str() + at, "master offset %lld s%*d freq %*f path delay %lld",
                        &offset, &pathDelay) == 2 &&
            pathDelay != 0) {
            offsets.push_back(offset);
        }
    }
    return offsets;
}

struct SyncRate {
    int logSyncInterval;  // the master's
    int windowSeconds;
};

class RelayedAsPrinted : public linuxptptest::NetnsFixture<testing::TestWithParam<SyncRate>> {
protected:
    ptpd::DaemonConfig config_ = linuxptpConfig();
};

// The master sends 2^-logSyncInterval Syncs a second, the instance's command
// line names no sync interval, and the slave sees the master 500 us late
// (delayAsymmetry).  ptp4l prints one "master offset" line per frequency
// estimate: with freq_est_interval 0 one every 2^-logSyncInterval Syncs
// (every Sync at 1/s, every 16th at 16/s), with no sequenceId.  From the
// first printed line on, line k is the relayed sample stride * k after
// the one the first line names, for every line of the run: every Sync is
// relayed once, in order, with ptp4l's own offset to the nanosecond (software
// stamps: both on UTC), and no placeholder (0 ns, before a path delay is
// known) reaches the sink.
TEST_P(RelayedAsPrinted, EveryRelayedOffsetIsTheOnePtp4lPrintsForItsSync) {
    const SyncRate rate = GetParam();
    const int syncsPerSecond = 1 << -rate.logSyncInterval;
    const size_t stride = static_cast<size_t>(syncsPerSecond);
    constexpr int64_t biasNs = -500'000;
    MasterPtp4l master(*pair_, dir_, uniqueMasterIdentity(), rate.logSyncInterval);
    ptpd::CommandLine commandLine = slaveOnlyCommandLine(*pair_, "rate" + std::to_string(getpid()));
    commandLine.erase("logSyncInterval");
    const std::string log = dir_.file("slave-ptp4l.log");
    const std::string wrapper = dir_.file("ptp4l-logged");
    std::ofstream(wrapper) << "#!/bin/sh\nexec ptp4l \"$@\" >" << log << " 2>&1\n";
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
    config_.ptp4lPath = wrapper;
    config_.ptp4lOptions = {"delayAsymmetry 500000", "logging_level 6", "summary_interval -10",
                            "freq_est_interval 0"};
    EngineInNamespace engine(pair_->slaveNamespace(), commandLine, config_);
    RecordingSink& sink = engine.sink();
    ASSERT_TRUE(sink.waitForQuality(isSlave, seconds(30))) << "no SLAVE within 30 s";

    // The window opens at the first measurement (a path delay takes up to
    // two delay-request intervals after SLAVE).
    auto measured = steady_clock::now() + seconds(10);
    while (sink.offsets().empty() && steady_clock::now() < measured)
        std::this_thread::sleep_for(milliseconds(10));
    ASSERT_FALSE(sink.offsets().empty()) << "no sample within 10 s of SLAVE";
    const size_t before = sink.offsets().size();
    std::this_thread::sleep_for(seconds(rate.windowSeconds));
    std::vector<int64_t> printed = printedMasterOffsets(log);
    // The Syncs ptp4l printed last are relayed a few milliseconds later.
    std::this_thread::sleep_for(milliseconds(500));
    auto offsets = sink.offsets();

    std::vector<int64_t> relayed;
    for (const auto& sample : offsets)
        relayed.push_back(sample.value.tkNanos - sample.value.trNanos);
    // No placeholder and nothing but the biased measurement, from the first sample on.
    for (size_t i = 0; i < relayed.size(); ++i) {
        EXPECT_LT(std::llabs(relayed[i] - biasNs), 100'000)
            << "sample " << i << " is " << relayed[i] << " ns";
    }
    // Each Sync once: ingress times strictly increase, one interval apart.
    const int64_t intervalNs = 1'000'000'000 / syncsPerSecond;
    size_t missed = 0;
    std::vector<double> latenciesMs;
    for (size_t i = 1; i < offsets.size(); ++i) {
        int64_t step = offsets[i].value.tkNanos - offsets[i - 1].value.tkNanos;
        EXPECT_GT(step, 0) << "sample " << i << " repeats an earlier Sync";
        if (step > intervalNs * 3 / 2) ++missed;
        int64_t wallNs = duration_cast<nanoseconds>(offsets[i].wallAt.time_since_epoch()).count();
        latenciesMs.push_back(static_cast<double>(wallNs - offsets[i].value.tkNanos) / 1e6);
    }
    EXPECT_EQ(missed, 0u) << "Syncs were skipped";
    ASSERT_FALSE(latenciesMs.empty());
    std::sort(latenciesMs.begin(), latenciesMs.end());
    const size_t inWindow = offsets.size() - before;
    std::printf(
        "%d Syncs/s: relayed %zu samples in %d s, %zu printed lines, latency median %.2f ms max "
        "%.2f ms\n",
        syncsPerSecond, inWindow, rate.windowSeconds, printed.size(),
        latenciesMs[latenciesMs.size() / 2], latenciesMs.back());
    EXPECT_GE(inWindow, static_cast<size_t>(rate.windowSeconds * syncsPerSecond * 8 / 10));
    EXPECT_LE(inWindow, static_cast<size_t>(rate.windowSeconds * syncsPerSecond * 12 / 10 + 1));
    EXPECT_LT(latenciesMs.back(), 1000.0) << "a sample took more than a second";

    // Line by line, by order from the first printed one.  Offsets repeat
    // (they jitter by a few hundred ns), so the first line's sample is the
    // one from which every line pairs; the best alignment is reported when
    // none does.
    ASSERT_GE(printed.size(), 3u) << "ptp4l printed too few offsets; see " << log;
    auto pairedFrom = [&](size_t first) {
        size_t paired = 0;
        while (paired < printed.size() && first + paired * stride < relayed.size() &&
               relayed[first + paired * stride] == printed[paired]) {
            ++paired;
        }
        return paired;
    };
    size_t best = 0, bestPaired = 0;
    for (size_t first = 0; first <= 2 * stride && first < relayed.size(); ++first) {
        if (pairedFrom(first) > bestPaired) {
            best = first;
            bestPaired = pairedFrom(first);
        }
    }
    EXPECT_EQ(bestPaired, printed.size())
        << "from sample " << best << " on, " << bestPaired << " of ptp4l's " << printed.size()
        << " printed offsets pair with the relayed ones; see " << log;
}

INSTANTIATE_TEST_SUITE_P(SyncRates, RelayedAsPrinted,
                         testing::Values(SyncRate{0, 12}, SyncRate{-4, 8}),
                         [](const testing::TestParamInfo<SyncRate>& info) {
                             return std::to_string(1 << -info.param.logSyncInterval) + "PerSecond";
                         });

TEST_F(LinuxPtpEndToEnd, StopEndsPtp4lAndRemovesWhatWasGenerated) {
    const std::string instID = "stop" + std::to_string(getpid());
    ptpd::CommandLine commandLine = slaveOnlyCommandLine(*pair_, instID);
    commandLine["bmcaMode"] = "masterslave";
    commandLine["configDumpFile"] = dir_.file("dump.conf");
    EngineInNamespace engine(pair_->slaveNamespace(), commandLine, config_);
    // Alone on its link, the clock listens and then becomes its own master.
    ASSERT_TRUE(engine.sink().waitForQuality(
        [](const ptpd::QualityReport& q) { return q.portState == PortState::listening; },
        seconds(15)));
    std::vector<pid_t> ptp4l = processesMentioning(config_.runDirectory + "/ptp4l-" +
                                                   ptpd::instanceKey(commandLine) + "-");
    ASSERT_EQ(ptp4l.size(), 1u);

    EXPECT_EQ(engine.finish(), 0);
    EXPECT_NE(kill(ptp4l[0], 0), 0) << "ptp4l still runs";
    EXPECT_TRUE(filesIn(config_.runDirectory).empty());
    std::ifstream dump(dir_.file("dump.conf"));
    std::stringstream text;
    text << dump.rdbuf();
    EXPECT_NE(text.str().find("\nfree_running 1\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("[" + pair_->slaveInterface() + "]"), std::string::npos)
        << text.str();
}

// Ctrl-C at the host's terminal, or a signal to the daemon's process group,
// is for the host and the daemon to act on; ptp4l must not end behind the
// daemon's back.
TEST_F(LinuxPtpEndToEnd, InterruptToTheDaemonsProcessGroupLeavesPtp4lRunning) {
    const std::string instID = "sigint" + std::to_string(getpid());
    ptpd::CommandLine commandLine = slaveOnlyCommandLine(*pair_, instID);
    commandLine["bmcaMode"] = "masterslave";
    const pid_t daemon = startDaemonProcess(pair_->slaveNamespace(), commandLine, config_);
    ASSERT_GT(daemon, 0);

    // Once ptp4l's socket exists, ptp4l has set up its own signal handling.
    std::vector<pid_t> ptp4l;
    auto deadline = steady_clock::now() + seconds(15);
    auto socketReady = [&] {
        for (const std::string& name : filesIn(config_.runDirectory)) {
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) return true;
        }
        return false;
    };
    while ((ptp4l.size() != 1 || !socketReady()) && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
        ptp4l = processesMentioning(config_.runDirectory + "/ptp4l-");
    }
    if (ptp4l.size() != 1 || !socketReady()) {
        kill(daemon, SIGKILL);
        exitStatusWithin(daemon, seconds(10));
        FAIL() << "ptp4l did not start";
    }
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_NE(getpgid(ptp4l[0]), getpgid(daemon));

    kill(-daemon, SIGINT);
    std::this_thread::sleep_for(seconds(2));
    EXPECT_EQ(kill(ptp4l[0], 0), 0) << "ptp4l ended on the group's SIGINT";
    EXPECT_EQ(exitStatusWithin(daemon, milliseconds(0)), -1)
        << "the engine ended on the group's SIGINT";

    kill(daemon, SIGTERM);
    EXPECT_EQ(exitStatusWithin(daemon, seconds(15)), 0);
    EXPECT_TRUE(processesMentioning(config_.runDirectory + "/ptp4l-").empty());
    EXPECT_TRUE(filesIn(config_.runDirectory).empty());
}

}  // namespace
