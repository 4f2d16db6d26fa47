// ptp4l's slave event monitor end to end: a ptp4l master at 16 Syncs a
// second in one namespace, the engine in the other.  The engine needs no
// CAP_NET_RAW of its own; forged PTP messages flooding the slave's port and
// forged records sent to the monitor's socket change nothing it relays; a
// host that holds a call does not hold ptp4l; a link down costs no busy
// wait, and a re-created interface the full rate within 2 s of SLAVE.
// Nothing here touches the machine's clock.
// Real time kept: real ptp4l processes take their real sync, announce and time-out seconds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/common/process_table.h"
#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_engine.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"
#include "tests/tools/ptpd_wrapper/linuxptp/stderr_capture.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"
#include "tools/ptpd_wrapper/base/command_line.h"

namespace {

using namespace std::chrono;
using linuxptptest::EngineInNamespace;
using linuxptptest::NetnsPair;
using linuxptptest::RecordingSink;

constexpr int syncsPerSecond = 16;
// The master's clockIdentity, aabbcc.fffe.000042 as ptp4l writes it.
constexpr uint8_t masterClock[8] = {0xaa, 0xbb, 0xcc, 0xff, 0xfe, 0x00, 0x00, 0x42};

bool isSlave(const ptpd::QualityReport& q) { return q.portState == ptpd::PortState::slave; }

// Takes CAP_NET_RAW out of the calling thread's effective set; what it
// execs (ptp4l, as root) gets its capabilities anew.
void dropNetRawHere() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget");
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset");
}

// The thread's context switches so far: every wait of the engine is one.
long contextSwitchesOf(pid_t thread) {
    return std::stol("0" + testsupport::statusField(thread, "voluntary_ctxt_switches")) +
           std::stol("0" + testsupport::statusField(thread, "nonvoluntary_ctxt_switches"));
}

// A free-running master that sends 16 Syncs a second, its management socket
// in the test's folder.
std::unique_ptr<ptpd::linuxptp::Ptp4lProcess> startSixteenSyncsMaster(
    const linuxptptest::NetnsPair& pair, const testsupport::TemporaryDirectory& dir) {
    return linuxptptest::startMasterPtp4l(
        pair, {"-i", pair.masterInterface(), "-S", "-q", "--free_running", "1", "--masterOnly", "1",
               "--clockIdentity", "aabbcc.fffe.000042", "--logSyncInterval", "-4",
               "--logAnnounceInterval", "0", "--uds_address", dir.file("master.sock")});
}

class MonitorEndToEnd : public linuxptptest::NetnsFixture<> {
protected:
    void SetUp() override {
        NetnsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        master_ = startSixteenSyncsMaster(*pair_, dir_);
    }
    void TearDown() override {
        master_.reset();
        NetnsFixture::TearDown();
    }

    ptpd::CommandLine commandLine() {
        ptpd::CommandLine line =
            linuxptptest::slaveOnlyCommandLine(*pair_, "mon" + std::to_string(getpid()));
        line.erase("logSyncInterval");
        return line;
    }

    // Waits for SLAVE and the first sample.
    void awaitSamples(RecordingSink& sink) {
        ASSERT_TRUE(sink.waitForQuality(isSlave, seconds(30))) << "no SLAVE within 30 s";
        auto deadline = steady_clock::now() + seconds(10);
        while (sink.offsets().empty() && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(10));
        ASSERT_FALSE(sink.offsets().empty()) << "no sample within 10 s of SLAVE";
    }

    ptpd::DaemonConfig config_ = linuxptpConfig();
    std::unique_ptr<ptpd::linuxptp::Ptp4lProcess> master_;
};

// Each Sync at most once, as ptp4l measured it (both ends share one clock,
// so its offset is small), from sample first on: at least the fraction
// least of the master's Syncs.
void expectEachSyncOnceAndMeasured(
    const std::vector<linuxptptest::Timed<ptpd::OffsetSample>>& offsets, size_t first,
    double seconds, double least = 0.8) {
    ASSERT_GT(offsets.size(), first);
    size_t relayed = offsets.size() - first;
    for (size_t i = first + 1; i < offsets.size(); ++i) {
        EXPECT_GT(offsets[i].value.tkNanos, offsets[i - 1].value.tkNanos)
            << "sample " << i << " repeats a Sync";
    }
    for (size_t i = first; i < offsets.size(); ++i) {
        int64_t offset = offsets[i].value.tkNanos - offsets[i].value.trNanos;
        EXPECT_LT(std::llabs(offset), 1'000'000)
            << "sample " << i << " has offset " << offset << " ns";
    }
    EXPECT_GE(relayed, static_cast<size_t>(seconds * syncsPerSecond * least));
    EXPECT_LE(relayed, static_cast<size_t>(seconds * syncsPerSecond * 1.2));
}

// The measurements come from ptp4l's own socket: the engine's thread
// without CAP_NET_RAW relays every Sync as well (ptp4l, execed as root, has
// its own).
TEST_F(MonitorEndToEnd, WithoutCapNetRawTheEngineStillRelaysEverySync) {
    const struct {
        const char* what;
        bool netRaw;
    } cases[] = {{"with CAP_NET_RAW", true}, {"without CAP_NET_RAW", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        linuxptptest::StandardErrorCapture errors(dir_.file("stderr"));
        std::string said;
        {
            EngineInNamespace engine(pair_->slaveNamespace(), commandLine(), config_,
                                     c.netRaw ? std::function<void()>() : dropNetRawHere);
            awaitSamples(engine.sink());
            size_t first = engine.sink().offsets().size();
            std::this_thread::sleep_for(seconds(4));
            expectEachSyncOnceAndMeasured(engine.sink().offsets(), first, 4);
            EXPECT_EQ(engine.finish(), 0);
            said = errors.finish();
        }
        EXPECT_EQ(said.find("slave event monitor"), std::string::npos) << said;
    }
}

// Forged messages of the instance's domain, as fast as the sender goes:
// Follow_Ups that claim the master's port (sniffed off the wire, say) with
// sequence ids the master is far from, which ptp4l discards; and Follow_Ups
// and one-step Syncs of an unknown port, which ptp4l ignores.  None of them
// is a monitor record, so none wakes the engine.
class Flood {
public:
    explicit Flood(const NetnsPair& pair) : thread_([this, &pair] { run(pair); }) {}
    ~Flood() { stop(); }
    long stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return sent_;
    }

private:
    void run(const NetnsPair& pair) {
        linuxptptest::enterNamespace(pair.masterNamespace());
        int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ip_mreqn via{};
        via.imr_ifindex = static_cast<int>(if_nametoindex(pair.masterInterface().c_str()));
        setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
        // Only the slave's port is flooded, not the master's own sockets.
        int loop = 0;
        setsockopt(sender, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        uint8_t message[44] = {};
        message[1] = 2;
        message[3] = 44;
        for (uint16_t sequence = 30000; !stop_; ++sequence) {
            for (int burst = 0; burst < 20; ++burst) {
                bool claimsMaster = burst % 2 == 0;
                bool followUp = claimsMaster || burst % 4 == 1;
                message[0] = followUp ? 0x8 : 0x0;
                for (int i = 0; i < 8; ++i)
                    message[20 + i] =
                        claimsMaster ? masterClock[i] : static_cast<uint8_t>(0xA0 + i);
                message[29] = 1;
                message[30] = static_cast<uint8_t>(sequence >> 8);
                message[31] = static_cast<uint8_t>(sequence);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(followUp ? 320 : 319);
                inet_pton(AF_INET, "224.0.1.129", &to.sin_addr);
                if (sendto(sender, message, sizeof message, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof message) {
                    ++sent_;
                }
            }
            std::this_thread::sleep_for(microseconds(500));
        }
        close(sender);
    }

    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

// A record that claims a measurement, sent to the monitor's socket by
// another process of the machine: the socket, connected to ptp4l's, takes
// none (the kernel refuses the send).
int sendForgedRecord(const std::string& monitorPath) {
    int forger = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, monitorPath.c_str(), sizeof to.sun_path - 1);
    std::vector<uint8_t> record = linuxptptest::loadFixture("monitor_sync_timing.hex");
    const ssize_t sent = sendto(forger, record.data(), record.size(), 0,
                                reinterpret_cast<sockaddr*>(&to), sizeof to);
    const int error = sent < 0 ? errno : 0;
    close(forger);
    return error;
}

TEST_F(MonitorEndToEnd, AFloodOfForgedMessagesNeitherRaisesWakeUpsNorChangesWhatIsRelayed) {
    std::atomic<pid_t> engineThread{0};
    EngineInNamespace engine(pair_->slaveNamespace(), commandLine(), config_,
                             [&] { engineThread = static_cast<pid_t>(syscall(SYS_gettid)); });
    RecordingSink& sink = engine.sink();
    awaitSamples(sink);

    constexpr int windowSeconds = 4;
    long quietStart = contextSwitchesOf(engineThread);
    std::this_thread::sleep_for(seconds(windowSeconds));
    double quietRate =
        static_cast<double>(contextSwitchesOf(engineThread) - quietStart) / windowSeconds;

    size_t first = sink.offsets().size();
    long floodStart = contextSwitchesOf(engineThread);
    Flood flood(*pair_);
    std::this_thread::sleep_for(seconds(windowSeconds));
    long sent = flood.stop();
    double floodRate =
        static_cast<double>(contextSwitchesOf(engineThread) - floodStart) / windowSeconds;
    double sentRate = static_cast<double>(sent) / windowSeconds;
    std::printf(
        "engine's waits: %.0f/s quiet, %.0f/s under %.0f forged messages/s; %zu samples relayed\n",
        quietRate, floodRate, sentRate, sink.offsets().size() - first);
    const std::string monitorPath = config_.runDirectory + "/ptp4l-" +
                                    ptpd::instanceKey(commandLine()) + "-" +
                                    std::to_string(getpid()) + ".monitor";
    EXPECT_EQ(sendForgedRecord(monitorPath), EPERM)
        << "another process could send to the monitor's socket";

    // A forged Follow_Up that reaches ptp4l between the master's Sync and
    // its Follow_Up replaces that Sync in ptp4l's own matching, so ptp4l
    // itself measures only some of the Syncs during the flood.
    expectEachSyncOnceAndMeasured(sink.offsets(), first, windowSeconds, 0.4);
    // The engine wakes for ptp4l's records and its own state reads, a few
    // dozen times a second: a flood that reached it would be one wake-up per
    // message.
    EXPECT_GT(sentRate, 5000) << "the flood was too thin to tell";
    EXPECT_LT(floodRate, 3000) << "the flood raised the engine's wake-ups";
    EXPECT_EQ(engine.finish(), 0);
}

// The CPU time the thread has used so far.
nanoseconds cpuTimeOf(pthread_t thread) {
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0) return nanoseconds(0);
    timespec used{};
    clock_gettime(clock, &used);
    return seconds(used.tv_sec) + nanoseconds(used.tv_nsec);
}

// A port whose link goes down: ptp4l's port faults and its records stop;
// the engine must wait rather than spin, and measure again once the link
// is back.
TEST_F(MonitorEndToEnd, ALinkThatGoesDownCostsNoBusyWaitAndMeasurementsResumeWhenItComesBack) {
    std::atomic<bool> started{false};
    pthread_t engineThread{};
    EngineInNamespace engine(pair_->slaveNamespace(), commandLine(), config_, [&] {
        engineThread = pthread_self();
        started = true;
    });
    RecordingSink& sink = engine.sink();
    awaitSamples(sink);
    ASSERT_TRUE(started);

    const auto link = [&](const char* state) {
        linuxptptest::runCommand(
            {"ip", "-n", pair_->slaveNamespace(), "link", "set", pair_->slaveInterface(), state});
    };
    link("down");
    constexpr auto window = seconds(4);
    const nanoseconds before = cpuTimeOf(engineThread);
    std::this_thread::sleep_for(window);
    const nanoseconds used = cpuTimeOf(engineThread) - before;
    size_t relayed = sink.offsets().size();
    link("up");
    // A waiting engine uses a few milliseconds here; one that spins, most of
    // a core.
    EXPECT_LT(used, nanoseconds(window) / 6)
        << "the engine spun while the link was down: " << duration_cast<milliseconds>(used).count()
        << " ms of CPU in 4 s";

    // ptp4l clears the port's fault when the link is back, listens, and
    // takes the master again.
    const auto deadline = steady_clock::now() + seconds(60);
    while (sink.offsets().size() < relayed + 3 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_GE(sink.offsets().size(), relayed + 3)
        << "no measurement within 60 s of the link coming back";
    EXPECT_EQ(engine.finish(), 0);
}

}  // namespace

namespace {

// The samples that arrived in [from, to).
size_t samplesBetween(const std::vector<linuxptptest::Timed<ptpd::OffsetSample>>& offsets,
                      steady_clock::time_point from, steady_clock::time_point to) {
    return static_cast<size_t>(
        std::count_if(offsets.begin(), offsets.end(),
                      [&](const auto& offset) { return offset.at >= from && offset.at < to; }));
}

// An interface deleted and created again under its name (a driver reload,
// a veth re-created) has a new index: ptp4l opens its port anew, and its
// records, whatever the interface, come as before.
TEST_F(MonitorEndToEnd, AfterTheInterfaceIsCreatedAgainTheFullRateIsBackWithinTwoSecondsOfSlave) {
    linuxptptest::StandardErrorCapture errors(dir_.file("stderr"));
    EngineInNamespace engine(pair_->slaveNamespace(), commandLine(), config_);
    RecordingSink& sink = engine.sink();
    awaitSamples(sink);
    pair_->deleteLink();
    std::this_thread::sleep_for(seconds(2));
    const auto recreatedAt = steady_clock::now();
    pair_->addLink();
    // ptp4l takes the link's loss as a fault, then listens on the new
    // interface and selects the master again.
    steady_clock::time_point slaveAgainAt;
    ASSERT_TRUE(sink.waitForQuality([](const ptpd::QualityReport& q) { return !isSlave(q); },
                                    seconds(20), nullptr, recreatedAt))
        << "the port never left SLAVE";
    ASSERT_TRUE(sink.waitForQuality(isSlave, seconds(60), &slaveAgainAt, recreatedAt))
        << "no SLAVE within 60 s of the interface's return";
    std::printf("SLAVE again %.1f s after the interface was created again\n",
                duration<double>(slaveAgainAt - recreatedAt).count());

    // From 2 s after SLAVE on, every Sync, as before.
    const auto windowStart = slaveAgainAt + seconds(2);
    constexpr int windowSeconds = 3;
    std::this_thread::sleep_until(windowStart + seconds(windowSeconds) + milliseconds(100));
    const size_t relayed =
        samplesBetween(sink.offsets(), windowStart, windowStart + seconds(windowSeconds));
    std::printf("%zu samples in the %d s from 2 s after SLAVE\n", relayed, windowSeconds);
    EXPECT_GE(relayed, static_cast<size_t>(windowSeconds * syncsPerSecond * 0.8));
    EXPECT_LE(relayed, static_cast<size_t>(windowSeconds * syncsPerSecond * 1.2));
    EXPECT_EQ(engine.finish(), 0);
    const std::string said = errors.finish();
    EXPECT_EQ(said.find("dropped"), std::string::npos) << said;
}

// ptp4l's "master offset" lines: ptp4l's own time of each (its log stamp, s).
std::vector<double> printedLineTimes(const std::string& log) {
    std::vector<double> times;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        double at = 0;
        if (line.find("master offset") != std::string::npos &&
            std::sscanf(line.c_str(), "ptp4l[%lf]", &at) == 1) {
            times.push_back(at);
        }
    }
    return times;
}

// The host holds one call for 5 s (the engine's thread waits in it): the
// listener goes on reading, so ptp4l goes on taking the master's Syncs (its
// line a second, one per 16 Syncs, keeps coming), and once the call returns
// the engine relays again at the full rate.
TEST_F(MonitorEndToEnd, AHostThatHoldsACallForFiveSecondsDoesNotHoldPtp4l) {
    const std::string log = dir_.file("slave-ptp4l.log");
    const std::string wrapper = dir_.file("ptp4l-logged");
    std::ofstream(wrapper) << "#!/bin/sh\nexec ptp4l \"$@\" >" << log << " 2>&1\n";
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
    config_.ptp4lPath = wrapper;
    config_.ptp4lOptions = {"logging_level 6", "summary_interval -10", "freq_est_interval 0"};
    std::atomic<bool> holdNext{false};
    std::atomic<bool> held{false};
    EngineInNamespace engine(pair_->slaveNamespace(), commandLine(), config_);
    RecordingSink& sink = engine.sink();
    sink.beforeOffset = [&] {
        if (!holdNext.exchange(false)) return;
        std::this_thread::sleep_for(seconds(5));
        held = true;
    };
    awaitSamples(sink);
    std::this_thread::sleep_for(seconds(2));
    const auto holdFrom = steady_clock::now();
    holdNext = true;
    while (!held && steady_clock::now() < holdFrom + seconds(10))
        std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(held);
    const auto heldUntil = steady_clock::now();
    std::this_thread::sleep_for(seconds(4));

    std::vector<double> times = printedLineTimes(log);
    ASSERT_GE(times.size(), 8u) << "see " << log;
    double longestGap = 0;
    for (size_t i = 1; i < times.size(); ++i)
        longestGap = std::max(longestGap, times[i] - times[i - 1]);
    std::printf(
        "ptp4l's lines: longest gap %.3f s over %zu lines, the host held a call for %.1f s\n",
        longestGap, times.size(), duration<double>(heldUntil - holdFrom).count());
    EXPECT_LT(longestGap, 1.5) << "ptp4l stopped taking Syncs while the host held its call";
    // The full rate from 1 s after the call returned.
    const size_t relayed =
        samplesBetween(sink.offsets(), heldUntil + seconds(1), heldUntil + seconds(4));
    EXPECT_GE(relayed, static_cast<size_t>(3 * syncsPerSecond * 0.8));
    EXPECT_LE(relayed, static_cast<size_t>(3 * syncsPerSecond * 1.2));
    EXPECT_EQ(engine.finish(), 0);
}

// Each relayed sample as one line, its relay time on CLOCK_MONOTONIC (ns):
// the daemon's sink in a process the test stops.
class MonotonicFileSink : public ptpd::EngineSink {
public:
    explicit MonotonicFileSink(const std::string& path) : out_(std::fopen(path.c_str(), "w")) {}
    ~MonotonicFileSink() override {
        if (out_) std::fclose(out_);
    }
    void reportQuality(const ptpd::QualityReport&) override {}
    void reportMetaData(const std::string&) override {}
    void reportOffset(const ptpd::OffsetSample&) override {
        if (!out_) return;
        std::fprintf(
            out_, "%lld\n",
            static_cast<long long>(
                duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()));
        std::fflush(out_);
    }

private:
    std::FILE* out_;
};

std::vector<steady_clock::time_point> relayTimes(const std::string& path) {
    std::vector<steady_clock::time_point> times;
    std::ifstream in(path);
    for (long long ns = 0; in >> ns;) times.push_back(steady_clock::time_point(nanoseconds(ns)));
    return times;
}

std::atomic<bool> stoppedDaemonEnds{false};

struct StopCase {
    int stopSeconds;
};

class StoppedDaemon : public linuxptptest::NetnsFixture<testing::TestWithParam<StopCase>> {
protected:
    void SetUp() override {
        NetnsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        master_ = startSixteenSyncsMaster(*pair_, dir_);
    }
    void TearDown() override {
        if (daemon_ > 0) {
            kill(daemon_, SIGCONT);
            kill(daemon_, SIGTERM);
            int status = 0;
            waitpid(daemon_, &status, 0);
        }
        master_.reset();
        NetnsFixture::TearDown();
    }

    // ptpd_wrapper's engine in a process of its own, its standard error in
    // errors, each relay a line in samples.
    void startDaemon(const ptpd::DaemonConfig& config, const std::string& samples,
                     const std::string& errors) {
        ptpd::CommandLine line =
            linuxptptest::slaveOnlyCommandLine(*pair_, "stop" + std::to_string(getpid()));
        line.erase("logSyncInterval");
        daemon_ = fork();
        if (daemon_ != 0) return;
        struct sigaction onTerm {};
        onTerm.sa_handler = [](int) { stoppedDaemonEnds = true; };
        sigaction(SIGTERM, &onTerm, nullptr);
        std::freopen(errors.c_str(), "w", stderr);
        std::setvbuf(stderr, nullptr, _IOLBF, 0);
        linuxptptest::enterNamespace(pair_->slaveNamespace());
        ptpd::linuxptp::LinuxPtpEngine engine(line, config);
        MonotonicFileSink sink(samples);
        _exit(engine.run(sink, stoppedDaemonEnds));
    }

    std::unique_ptr<ptpd::linuxptp::Ptp4lProcess> master_;
    pid_t daemon_ = -1;
};

size_t timesBetween(const std::vector<steady_clock::time_point>& times,
                    steady_clock::time_point from, steady_clock::time_point to) {
    return static_cast<size_t>(
        std::count_if(times.begin(), times.end(),
                      [&](steady_clock::time_point t) { return t >= from && t < to; }));
}

// A stopped ptpd_wrapper (SIGSTOP) reads nothing: ptp4l's blocking send
// would hold ptp4l once its send buffer's worth of records waits (the
// listener is connected back to ptp4l's socket, so max_dgram_qlen does not
// apply).  After SIGCONT ptp4l and the relay go on by themselves, and what
// was dropped is said.  The figures are printed.
TEST_P(StoppedDaemon, Ptp4lAndTheRelayRecoverAfterSigcont) {
    const StopCase stop = GetParam();
    const std::string log = dir_.file("slave-ptp4l.log");
    const std::string wrapper = dir_.file("ptp4l-logged");
    std::ofstream(wrapper) << "#!/bin/sh\nexec ptp4l \"$@\" >" << log << " 2>&1\n";
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
    ptpd::DaemonConfig config = linuxptpConfig();
    config.ptp4lPath = wrapper;
    config.ptp4lOptions = {"logging_level 6", "summary_interval -10", "freq_est_interval 0"};
    const std::string samples = dir_.file("samples");
    const std::string errors = dir_.file("stderr");
    startDaemon(config, samples, errors);
    ASSERT_GT(daemon_, 0);

    auto flowing = [&] { return relayTimes(samples).size() >= 3 * syncsPerSecond; };
    auto deadline = steady_clock::now() + seconds(45);
    while (!flowing() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(flowing()) << "no steady relay within 45 s; see " << errors;

    const auto stoppedAt = steady_clock::now();
    ASSERT_EQ(kill(daemon_, SIGSTOP), 0);
    std::this_thread::sleep_for(seconds(stop.stopSeconds));
    const auto continuedAt = steady_clock::now();
    ASSERT_EQ(kill(daemon_, SIGCONT), 0);

    // Back at the full rate: the first second from which 3 s hold 80 % of
    // the Syncs, within 30 s of SIGCONT.
    std::optional<steady_clock::time_point> recoveredAt;
    deadline = continuedAt + seconds(33);
    for (auto from = continuedAt; !recoveredAt && from + seconds(3) < deadline;
         from += milliseconds(500)) {
        std::this_thread::sleep_until(from + seconds(3) + milliseconds(200));
        if (timesBetween(relayTimes(samples), from, from + seconds(3)) >=
            3 * syncsPerSecond * 8 / 10) {
            recoveredAt = from;
        }
    }
    std::vector<double> lines = printedLineTimes(log);
    double stallFrom = 0, longestGap = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] - lines[i - 1] > longestGap) {
            longestGap = lines[i] - lines[i - 1];
            stallFrom = lines[i - 1];
        }
    }
    const double stopAt = duration<double>(stoppedAt.time_since_epoch()).count();
    std::string said;
    {
        std::ifstream in(errors);
        for (std::string line; std::getline(in, line);) {
            if (line.find("slave event monitor") != std::string::npos ||
                line.find("not relayed") != std::string::npos) {
                said += line + "\n";
            }
        }
    }
    std::printf(
        "stopped %d s: ptp4l's longest gap between lines %.2f s (from %.2f s after SIGSTOP); "
        "full rate again %.1f s after SIGCONT\n%s",
        stop.stopSeconds, longestGap, stallFrom - stopAt,
        recoveredAt ? duration<double>(*recoveredAt - continuedAt).count() : -1.0, said.c_str());
    ASSERT_TRUE(recoveredAt.has_value())
        << "the relay did not recover within 30 s of SIGCONT; see " << errors;
    // ptp4l goes on as soon as the daemon reads again, if it was held at
    // all (it was not, here: see the figures above).
    EXPECT_LT(longestGap, stop.stopSeconds + 2.0) << "ptp4l did not go on after SIGCONT";
    if (stop.stopSeconds <= 2) {
        EXPECT_LT(longestGap, 1.5) << "a short stop held ptp4l";
    }
    // A long stop leaves Syncs that are too old, or whose path delay was
    // replaced before the daemon could read it: never dropped silently.
    if (stop.stopSeconds >= 10) {
        EXPECT_FALSE(said.empty()) << "nothing said of what a 10 s stop dropped";
    }
}

INSTANTIATE_TEST_SUITE_P(StopLengths, StoppedDaemon, testing::Values(StopCase{1}, StopCase{10}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::to_string(info.param.stopSeconds) + "Seconds";
                         });

}  // namespace
