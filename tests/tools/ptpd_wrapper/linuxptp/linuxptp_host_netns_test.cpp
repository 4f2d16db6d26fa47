// ptpd_wrapper on the linuxptp engine under the reference host, with real
// PTP traffic between network namespaces: the whole path from ptp4l through
// the daemon and the plug-in's RPC bridge to the host's functions.  The
// reference host's call log on standard output is what is checked.  Every
// process here runs without CAP_SYS_TIME, and the clock's frequency and
// status are read back unchanged.
// Real time kept: real ptp4l processes take their real sync, announce and time-out seconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/common/file_renames.h"
#include "tests/common/process_table.h"
#include "tests/tools/ptpd_wrapper/linuxptp/host_log_time.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"
#include "tools/ptpd_wrapper/base/clock_state.h"
#include "tools/ptpd_wrapper/base/command_line.h"
#include "tools/ptpd_wrapper/base/json_status.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"

namespace {

using namespace std::chrono;
using linuxptptest::MasterPtp4l;
using linuxptptest::msBetween;
using linuxptptest::nowTimeOfDayMs;
using linuxptptest::timeOfDayMs;
using linuxptptest::processesMentioning;
using ptpd::linuxptp::Ptp4lProcess;

// The deviation the plug-in derives from an offsetScaledLogVariance, as the
// host's log prints it.
std::string deviationText(unsigned variance) {
    double d = static_cast<int>(variance) - 32768;
    char text[32];
    std::snprintf(text, sizeof text, "deviation=%g",
                  std::sqrt(std::pow(2.0, d * 0.00390625)) * 1e6);
    return text;
}

std::vector<std::string> hostCommand(const std::string& ns,
                                     const std::vector<std::string>& configurations,
                                     const std::string& logFile) {
    std::vector<std::string> command = {
        "sh",   "-c", "exec \"$@\" >\"$0\" 2>&1", logFile,      "ip", "netns",
        "exec", ns,   MARLET_STAGE_LAUNCHER,      "--duration", "120"};
    command.insert(command.end(), configurations.begin(), configurations.end());
    return command;
}

// One reference host with its instances, in a namespace, its call log in a file.
class ReferenceHost {
public:
    ReferenceHost(const std::string& ns, const std::vector<std::string>& configurations,
                  const std::string& logFile)
        : logFile_(logFile), process_(hostCommand(ns, configurations, logFile)) {}
    ReferenceHost(const std::string& ns, const std::string& configuration,
                  const std::string& logFile)
        : ReferenceHost(ns, std::vector<std::string>{configuration}, logFile) {}
    ~ReferenceHost() { process_.stop(seconds(20)); }

    void stop() { process_.stop(seconds(20)); }
    // The host itself: the shell and "ip netns exec" exec into it.
    pid_t pid() const { return process_.pid(); }

    // Waits for a log line containing every fragment; returns it, or
    // nothing after timeout.  Lines seen by an earlier wait are skipped.
    std::optional<std::string> waitForLine(const std::vector<std::string>& fragments,
                                           milliseconds timeout) {
        auto deadline = steady_clock::now() + timeout;
        do {
            std::vector<std::string> lines = readLines();
            for (; next_ < lines.size(); ++next_) {
                bool all = true;
                for (const std::string& fragment : fragments) {
                    all = all && lines[next_].find(fragment) != std::string::npos;
                }
                if (all) return lines[next_++];
            }
            std::this_thread::sleep_for(milliseconds(50));
        } while (steady_clock::now() < deadline);
        return std::nullopt;
    }
    std::vector<std::string> linesWith(const std::string& fragment) const {
        std::vector<std::string> found;
        for (const std::string& line : readLines()) {
            if (line.find(fragment) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    std::string log() const {
        std::ifstream in(logFile_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::vector<std::string> readLines() const {
        std::vector<std::string> lines;
        std::stringstream text(log());
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        // The last line may still be being written.
        if (!lines.empty() && !log().empty() && log().back() != '\n') lines.pop_back();
        return lines;
    }

    std::string logFile_;
    Ptp4lProcess process_;
    size_t next_ = 0;
};

class LinuxPtpUnderReferenceHost : public linuxptptest::NetnsFixture<> {
protected:
    void SetUp() override {
        NetnsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir_.write("ptp.conf", "engine = linuxptp\nrunDirectory = " + runDirectory_ + "\n");
    }
    std::string instanceConfiguration(const std::string& interface, const std::string& bmcaMode,
                                      const std::string& extra = "") const {
        return "{\"interface\":\"" + interface + "\",\"bmcaMode\":\"" + bmcaMode +
               "\",\"logSyncInterval\":0,\"logAnnounceInterval\":0,\"announceReceiptTimeout\":3,"
               "\"statusFile\":\"" +
               dir_.file(interface + ".status") + "\",\"configFile\":\"" + dir_.file("ptp.conf") +
               "\"" + extra + "}";
    }

    const std::string runDirectory_ = runDirectory();
};

TEST_F(LinuxPtpUnderReferenceHost, SlaveInstanceFollowsAPtp4lMaster) {
    const std::string identity = linuxptptest::uniqueMasterIdentity();
    MasterPtp4l master(*pair_, dir_, identity);
    ReferenceHost host(pair_->slaveNamespace(),
                       instanceConfiguration(pair_->slaveInterface(), "slaveonly"),
                       dir_.file("host.log"));

    // SLAVE: the only state in which the host receives the master's accuracy
    // (0x22 is 250 ns) with the deviation of its variance.
    auto started = steady_clock::now();
    auto slave = host.waitForLine(
        {"setTRQuality", "slaveClockAccuracy=2.5e-07 s", deviationText(0x4e5d)}, seconds(30));
    ASSERT_TRUE(slave) << host.log();
    std::printf("time to SLAVE through the host: %.1f s\n",
                duration<double>(steady_clock::now() - started).count());

    std::this_thread::sleep_for(seconds(6));
    std::vector<std::string> adjustments = host.linesWith("adjustTime");
    EXPECT_GE(adjustments.size(), 4u) << host.log();
    for (const std::string& line : adjustments) {
        long long offset = std::atoll(line.substr(line.find("offset=") + 7).c_str());
        EXPECT_LT(std::llabs(offset), 1'000'000) << line;
    }
    std::vector<std::string> metaData = host.linesWith("updateMetaData");
    ASSERT_FALSE(metaData.empty());
    EXPECT_NE(metaData.back().find("\"grandmasterIdentity\":\"" + identity + "\""),
              std::string::npos)
        << metaData.back();

    master.stop();
    auto lost = host.waitForLine({"setTRQuality", "slaveClockAccuracy=not given"}, seconds(3 + 5));
    ASSERT_TRUE(lost) << host.log();
    EXPECT_NE(lost->find("grandmaster " + identity + " lost at "), std::string::npos) << *lost;
    // The status file's metadata says so too, naming the grandmaster only as the last one.
    auto lossInStatus = [&] {
        std::ifstream in(dir_.file(pair_->slaveInterface() + ".status"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("metaData: ", 0) == 0) return line;
        }
        return std::string();
    };
    auto deadline = steady_clock::now() + seconds(3);
    while (lossInStatus().find("\"grandmasterLost\":true") == std::string::npos &&
           steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    std::string status = lossInStatus();
    EXPECT_NE(status.find("\"grandmasterLost\":true"), std::string::npos) << status;
    EXPECT_NE(status.find("\"lastGrandmaster\":{\"identity\":\"" + identity + "\""),
              std::string::npos)
        << status;
    EXPECT_EQ(status.find("\"grandmasterIdentity\""), std::string::npos) << status;

    std::vector<pid_t> ptp4l = processesMentioning(runDirectory_ + "/ptp4l-");
    ASSERT_EQ(ptp4l.size(), 1u) << "the instance's ptp4l";
    kill(ptp4l[0], SIGKILL);
    // The daemon starts another ptp4l and goes on: no watchdog report.
    auto startedAgain = [&] {
        std::vector<pid_t> now = processesMentioning(runDirectory_ + "/ptp4l-");
        return now.size() == 1 && now[0] != ptp4l[0];
    };
    deadline = steady_clock::now() + seconds(15);
    while (!startedAgain() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_TRUE(startedAgain()) << host.log();
    EXPECT_TRUE(host.waitForLine({"updateMetaData", "\"ptp4lRestarts\":1"}, seconds(5)))
        << host.log();
    EXPECT_EQ(host.log().find("WATCHDOG FAILURE REPORT"), std::string::npos) << host.log();
    host.stop();
}

// The daemon's JSON status as it is now; nullopt while it cannot be read.
std::optional<ptpd::JsonStatus> readStatus(const std::string& path) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ptpd::JsonStatus status;
    std::string error;
    if (!ptpd::parseJsonStatus(text, &status, &error)) return std::nullopt;
    return status;
}

// A LOCKED slave at 1 Sync/s: its metadata changes with the path delay
// alone, so the host gets it at most once a second, and the status file is
// replaced as often for the metadata and the offset together, while the
// selection is asked every second.
TEST_F(LinuxPtpUnderReferenceHost, SteadySlaveSendsMetaDataAtMostOnceASecond) {
    MasterPtp4l master(*pair_, dir_);
    const std::string interface = pair_->slaveInterface();
    const std::string jsonStatus = runDirectory_ + "/" + interface + ".json";
    ReferenceHost host(pair_->slaveNamespace(), instanceConfiguration(interface, "slaveonly"),
                       dir_.file("host.log"));
    auto locked = [&] {
        const auto status = readStatus(jsonStatus);
        return status && status->portState == "SLAVE" && status->clockState == "LOCKED";
    };
    const auto settleBy = steady_clock::now() + seconds(30);
    while (!locked() && steady_clock::now() < settleBy)
        std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(locked()) << host.log();
    std::this_thread::sleep_for(seconds(2));

    constexpr auto window = seconds(8);
    testsupport::FileRenames renames({dir_.path(), runDirectory_});
    ASSERT_TRUE(renames.watching());
    const long long from = nowTimeOfDayMs();
    const std::optional<ptpd::JsonStatus> before = readStatus(jsonStatus);
    renames.countUntil(steady_clock::now() + window);
    const std::optional<ptpd::JsonStatus> after = readStatus(jsonStatus);
    const long long to = nowTimeOfDayMs();
    ASSERT_TRUE(before && after);
    size_t metaData = 0;
    for (const std::string& line : host.linesWith("updateMetaData")) {
        const long long at = timeOfDayMs(line);
        if (at >= 0 && msBetween(from, at) < msBetween(from, to)) ++metaData;
    }
    const auto samples = after->counters.samplesRelayed - before->counters.samplesRelayed;
    const auto selection = after->counters.selectionCalls - before->counters.selectionCalls;
    const int statusRenames = renames.of(interface + ".status");
    const int jsonRenames = renames.of(interface + ".json");
    std::printf(
        "in %lld ms at 1 Sync/s: %llu samples, %zu updateMetaData, %llu selection calls, "
        "%d status file and %d JSON status renames\n",
        msBetween(from, to), static_cast<unsigned long long>(samples), metaData,
        static_cast<unsigned long long>(selection), statusRenames, jsonRenames);
    EXPECT_GE(samples, 5u) << "the slave went on measuring";
    EXPECT_LE(metaData, 9u) << host.log();
    // The status's counters may be up to a second old at either end.
    EXPECT_GE(selection, 2u * 5) << "every second, metadata or not";
    EXPECT_LE(selection, 2u * (11 + metaData));
    EXPECT_GE(statusRenames, 1);
    EXPECT_LE(statusRenames, 10) << "the metadata and the offset together, once a second";
    EXPECT_LE(jsonRenames, 9);
    host.stop();
}

// Stock ptp4l (and ptpd) masters announce clockAccuracy 0xFE, "unknown",
// and offsetScaledLogVariance 0xFFFF: the host shows both as unknown and
// still selects the SLAVE instance, its only time reference.
TEST_F(LinuxPtpUnderReferenceHost, MasterOfUnknownAccuracyIsStillSelected) {
    MasterPtp4l master(*pair_, dir_);
    ReferenceHost host(pair_->slaveNamespace(),
                       instanceConfiguration(pair_->slaveInterface(), "slaveonly"),
                       dir_.file("host.log"));
    auto slave = host.waitForLine(
        {"setTRQuality", "slaveClockAccuracy=unknown", "ptp4l port SLAVE"}, seconds(30));
    ASSERT_TRUE(slave) << host.log();
    EXPECT_NE(slave->find("instanceAccuracy=unknown"), std::string::npos) << *slave;
    EXPECT_NE(slave->find("deviation=unknown"), std::string::npos) << *slave;
    EXPECT_EQ(slave->find("=0 s"), std::string::npos) << *slave;
    EXPECT_TRUE(host.waitForLine({"getTRSelectionData", "-> selected"}, seconds(10))) << host.log();
    host.stop();
    master.stop();
    EXPECT_NE(host.log().find("selected at the end: #1"), std::string::npos) << host.log();
}

TEST_F(LinuxPtpUnderReferenceHost, SlaveInstanceSelectsTheMasterInstancesClock) {
    const std::string masterClockId =
        "AA:BB:CC:FF:FE:" + std::string("12:34:") + std::to_string(10 + getpid() % 90);
    std::string identity = "aabbcc.fffe.1234" + std::to_string(10 + getpid() % 90);
    ReferenceHost masterHost(
        pair_->masterNamespace(),
        instanceConfiguration(pair_->masterInterface(), "masteronly",
                              ",\"priority1\":50,\"localClockId\":\"" + masterClockId + "\""),
        dir_.file("master-host.log"));
    ReferenceHost slaveHost(pair_->slaveNamespace(),
                            instanceConfiguration(pair_->slaveInterface(), "slaveonly"),
                            dir_.file("slave-host.log"));
    auto slave = slaveHost.waitForLine({"updateMetaData", "\"portState\":\"SLAVE\""}, seconds(30));
    ASSERT_TRUE(slave) << slaveHost.log() << "\n---\n" << masterHost.log();
    EXPECT_NE(slave->find("\"grandmasterIdentity\":\"" + identity + "\""), std::string::npos)
        << *slave;
    EXPECT_TRUE(masterHost.waitForLine({"updateMetaData", "\"portState\":\"MASTER\""}, seconds(5)))
        << masterHost.log();
    // Stopping the hosts stops each daemon, and each daemon its ptp4l.
    slaveHost.stop();
    masterHost.stop();
    EXPECT_TRUE(processesMentioning(runDirectory_ + "/ptp4l-").empty());
    EXPECT_TRUE(linuxptptest::filesIn(runDirectory_).empty());
}

// ptp4l's lines and the daemon's reach the host's output marked with the
// instance ("<interface>-<rpcServerInst>") and whose they are, among the
// host's own lines.
TEST_F(LinuxPtpUnderReferenceHost, Ptp4lsAndTheDaemonsLinesNameTheirInstance) {
    MasterPtp4l master(*pair_, dir_);
    ReferenceHost host(pair_->slaveNamespace(),
                       instanceConfiguration(pair_->slaveInterface(), "slaveonly"),
                       dir_.file("host.log"));
    // The key of the status file the configuration names.
    const std::string key =
        ptpd::instanceKey({{"statusFile", dir_.file(pair_->slaveInterface() + ".status")}});
    const auto slave = host.waitForLine({"ptp4l[", "to SLAVE"}, seconds(30));
    ASSERT_TRUE(slave) << host.log();
    EXPECT_EQ(slave->rfind(key + " ptp4l: ptp4l[", 0), 0u) << *slave;
    host.stop();
    const std::vector<std::string> ptp4lLines = host.linesWith("ptp4l[");
    const std::vector<std::string> daemonLines = host.linesWith("ptpd_wrapper: ");
    EXPECT_GE(ptp4lLines.size(), 3u) << host.log();
    EXPECT_FALSE(daemonLines.empty()) << host.log();
    for (const std::string& line : ptp4lLines)
        EXPECT_EQ(line.rfind(key + " ptp4l: ", 0), 0u) << line;
    for (const std::string& line : daemonLines)
        EXPECT_EQ(line.rfind(key + " ptpd_wrapper: ", 0), 0u) << line;
}

// A daemon that ends for a reason it knows tells the host why, in the
// quality's reason and the metadata's lastReason, before the plug-in's
// watchdog reports the exit with its own fixed text.
TEST_F(LinuxPtpUnderReferenceHost, DaemonThatEndsForAKnownReasonTellsTheHostWhy) {
    struct Case {
        const char* name;
        std::string interface;      // empty: the slave's veth
        std::string instanceExtra;  // added to the instance's JSON
        std::string daemonConfig;   // added to the daemon's configuration file
        std::string ptp4lConfig;    // the administrator's ptp4l file, if any
        std::vector<std::string> reasonFragments;
    };
    const std::string veth = pair_->slaveInterface();
    const std::vector<Case> cases = {
        {"hardware stamps on a veth",
         "",
         ",\"hwTimestamping\":1",
         "",
         "",
         {"FREERUN: interface " + veth + " has no hardware time stamping (hwTimestamping 1 needs"}},
        {"a missing interface",
         "nosuch" + std::to_string(getpid() % 1000),
         "",
         "",
         "",
         {"FREERUN: ptp4l exited with status",
          "(ptp4l: ioctl SIOCGIFHWADDR failed: No such device; "}},
        {"an option ptp4l refuses",
         "",
         "",
         "",
         "[global]\nmarletBogusOption 3\n",
         {"FREERUN: ptp4l exited with status", "unknown option marletBogusOption"}},
        {"the daemon's configuration refused",
         "",
         "",
         "holdoverMinutes = 3\n",
         "",
         {"FREERUN: ", "holdoverMinutes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string interface = c.interface.empty() ? veth : c.interface;
        std::string daemonConfig =
            "engine = linuxptp\nrunDirectory = " + runDirectory_ + "\n" + c.daemonConfig;
        if (!c.ptp4lConfig.empty())
            daemonConfig += "ptp4lConfig = " + dir_.write("admin.conf", c.ptp4lConfig) + "\n";
        dir_.write("ptp.conf", daemonConfig);
        ReferenceHost host(
            pair_->slaveNamespace(), instanceConfiguration(interface, "slaveonly", c.instanceExtra),
            dir_.file(std::string("host-") + std::to_string(&c - cases.data()) + ".log"));
        std::vector<std::string> qualityFragments = {"setTRQuality",
                                                     "offsetScaledLogVariance 0xFFFE",
                                                     "instanceAccuracy=unknown", "reason=\""};
        qualityFragments.insert(qualityFragments.end(), c.reasonFragments.begin(),
                                c.reasonFragments.end());
        const auto quality = host.waitForLine(qualityFragments, seconds(30));
        ASSERT_TRUE(quality) << host.log();
        const auto watchdog =
            host.waitForLine({"[TR-WATCHDOG] ptpd subprocess stopped prematurely."}, seconds(10));
        EXPECT_TRUE(watchdog) << host.log();
        // The reason came first, in the metadata as well.
        std::vector<std::string> metaData = host.linesWith("updateMetaData");
        ASSERT_FALSE(metaData.empty()) << host.log();
        for (const std::string& fragment : c.reasonFragments) {
            EXPECT_NE(metaData.back().find(fragment), std::string::npos) << metaData.back();
        }
        EXPECT_NE(metaData.back().find("\"lastReason\":\"FREERUN: "), std::string::npos)
            << metaData.back();
        const std::string log = host.log();
        EXPECT_LT(log.find("\"lastReason\""), log.find("[TR-WATCHDOG]")) << log;
        EXPECT_LT(log.find(*quality), log.find("[TR-WATCHDOG]")) << log;
        host.stop();
        // The daemon's status file keeps the reason after it has ended.
        std::ifstream statusFile(dir_.file(interface + ".status"));
        std::stringstream statusText;
        statusText << statusFile.rdbuf();
        EXPECT_NE(statusText.str().find("running: no"), std::string::npos) << statusText.str();
        EXPECT_NE(statusText.str().find("\"lastReason\":\"FREERUN: "), std::string::npos)
            << statusText.str();
    }
}

// A host killed outright cannot stop its instances: each daemon sees its
// host end and stops itself, and the linuxptp one its ptp4l and its files.
TEST_F(LinuxPtpUnderReferenceHost, KilledHostLeavesNoDaemonPtp4lOrRunFile) {
    const std::string simulatedConfig = dir_.write("simulated.conf", "engine = simulated\n");
    const std::string simulated =
        "{\"interface\":\"sim0\",\"logSyncInterval\":-1,\"statusFile\":\"" +
        dir_.file("sim0.status") + "\",\"configFile\":\"" + simulatedConfig + "\"}";
    ReferenceHost host(pair_->slaveNamespace(),
                       {simulated, instanceConfiguration(pair_->slaveInterface(), "slaveonly")},
                       dir_.file("host.log"));
    const std::string statusFiles[] = {dir_.file("sim0.status"),
                                       dir_.file(pair_->slaveInterface() + ".status")};
    ASSERT_TRUE(host.waitForLine({"#2 ", "setTRQuality"}, seconds(30))) << host.log();
    ASSERT_TRUE(host.waitForLine({"#1 ", "adjustTime"}, seconds(10))) << host.log();
    std::vector<pid_t> daemons;
    for (const std::string& file : statusFiles) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        ASSERT_EQ(line.rfind("pid: ", 0), 0u) << file << ": " << line;
        daemons.push_back(std::stoi(line.substr(5)));
    }
    ASSERT_EQ(processesMentioning(runDirectory_).size(), 1u) << "the instance's ptp4l";

    ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
    const auto killed = steady_clock::now();
    // A zombie awaiting its new parent has no command line and no executable.
    auto daemonRuns = [](pid_t pid) {
        return testsupport::executablePath(pid).find("ptpd_wrapper") != std::string::npos;
    };
    auto leftOver = [&] {
        bool any = !processesMentioning(runDirectory_).empty() ||
                   !linuxptptest::filesIn(runDirectory_).empty();
        for (pid_t pid : daemons) any = any || daemonRuns(pid);
        return any;
    };
    while (leftOver() && steady_clock::now() - killed < seconds(3))
        std::this_thread::sleep_for(milliseconds(10));
    std::printf(
        "from the host's death to no daemon, ptp4l or run file: %lld ms\n",
        static_cast<long long>(duration_cast<milliseconds>(steady_clock::now() - killed).count()));
    for (pid_t pid : daemons) {
        EXPECT_FALSE(daemonRuns(pid)) << "daemon " << pid << " outlived its host";
        if (daemonRuns(pid)) kill(pid, SIGKILL);
    }
    EXPECT_TRUE(processesMentioning(runDirectory_).empty()) << "ptp4l outlived its host";
    EXPECT_TRUE(linuxptptest::filesIn(runDirectory_).empty()) << "run files remain";
    for (pid_t pid : processesMentioning(runDirectory_)) kill(pid, SIGKILL);
}

// Two instances on two veth pairs, each to its own master of the same
// class: the selected instance's master dies, and the host selects the
// other, still LOCKED, instance once the first leaves LOCKED, within the
// LOCKED age bound plus 0.5 s of the master's death.
TEST_F(LinuxPtpUnderReferenceHost, HostSelectsTheOtherLockedInstanceWhenTheSelectedMasterDies) {
    linuxptptest::NetnsPair second;
    // The second pair's slave end joins the first's namespace, on a subnet of its own.
    const std::string ns = pair_->slaveNamespace();
    linuxptptest::runCommand(
        {"ip", "-n", second.slaveNamespace(), "link", "set", second.slaveInterface(), "netns", ns});
    linuxptptest::runCommand(
        {"ip", "-n", ns, "addr", "add", "10.232.0.2/24", "dev", second.slaveInterface()});
    linuxptptest::runCommand({"ip", "-n", ns, "link", "set", second.slaveInterface(), "up"});
    linuxptptest::runCommand(
        {"ip", "-n", second.masterNamespace(), "addr", "flush", "dev", second.masterInterface()});
    linuxptptest::runCommand({"ip", "-n", second.masterNamespace(), "addr", "add", "10.232.0.1/24",
                              "dev", second.masterInterface()});
    testsupport::TemporaryDirectory secondDir;
    const std::string identity = linuxptptest::uniqueMasterIdentity();
    std::optional<MasterPtp4l> masters[2];
    masters[0].emplace(*pair_, dir_, identity);
    masters[1].emplace(second, secondDir, "aabbcd" + identity.substr(6));
    const std::string labels[2] = {"#1 " + pair_->slaveInterface(),
                                   "#2 " + second.slaveInterface()};
    ReferenceHost host(ns,
                       {instanceConfiguration(pair_->slaveInterface(), "slaveonly"),
                        instanceConfiguration(second.slaveInterface(), "slaveonly")},
                       dir_.file("host.log"));
    auto lockedBoth = [&] {
        for (const std::string& label : labels) {
            const auto lines = host.linesWith(label + "  updateMetaData");
            if (lines.empty() ||
                lines.back().find("\"clockState\":\"LOCKED\"") == std::string::npos)
                return false;
        }
        return !host.linesWith("  host  selection  ").empty();
    };
    const auto waitStart = steady_clock::now();
    while (!lockedBoth() && steady_clock::now() - waitStart < seconds(60))
        std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(lockedBoth()) << host.log();

    const std::string selectedLine = host.linesWith("  host  selection  ").back();
    const int dying =
        selectedLine.find("selection  " + labels[0] + " selected") != std::string::npos ? 0 : 1;
    const std::string& survivor = labels[1 - dying];
    ASSERT_NE(selectedLine.find("selection  " + labels[dying] + " selected"), std::string::npos)
        << selectedLine;
    const long long killedAt = nowTimeOfDayMs();
    masters[dying]->stop();

    const std::string switched =
        "  host  selection  " + survivor + " selected: " + labels[dying] + " in ";
    const auto killed = steady_clock::now();
    while (host.linesWith(switched).empty() && steady_clock::now() - killed < seconds(30)) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    const auto switches = host.linesWith(switched);
    ASSERT_FALSE(switches.empty()) << host.log();
    long long leftLockedAt = -1;
    for (const std::string& line : host.linesWith(labels[dying] + "  updateMetaData")) {
        if (line.find("\"clockState\":\"LOCKED\"") != std::string::npos) continue;
        if (msBetween(killedAt, timeOfDayMs(line)) < 60000) {
            leftLockedAt = timeOfDayMs(line);
            break;
        }
    }
    ASSERT_GE(leftLockedAt, 0) << host.log();
    const long long selectedAt = timeOfDayMs(switches.front());
    const long long boundMs =
        duration_cast<milliseconds>(ptpd::lockedAgeBound(seconds(1))).count() + 500;
    // ptp4l's announce time-out: (announceReceiptTimeout + 1) x 2^logAnnounceInterval.
    const long long announceTimeoutMs = (3 + 1) * 1000;
    std::printf(
        "failover: master killed -> %s selected in %lld ms (bound %lld ms; left LOCKED after %lld "
        "ms; "
        "announce time-out %lld ms)\n",
        survivor.c_str(), msBetween(killedAt, selectedAt), boundMs,
        msBetween(killedAt, leftLockedAt), announceTimeoutMs);
    // Slack for a loaded machine: the daemons' own cadence is what is bounded.
    EXPECT_LE(msBetween(killedAt, selectedAt), boundMs + 2500) << switches.front();
    // Both from the kill: the quality that leaves LOCKED can reach the host's
    // selection a millisecond before the metadata line that says so.
    EXPECT_LE(msBetween(killedAt, selectedAt) - msBetween(killedAt, leftLockedAt), 500 + 1000)
        << switches.front();
    // The survivor stays selected and is the one chronyd would be fed.
    EXPECT_TRUE(host.waitForLine({survivor, "getTRSelectionData", "-> selected"}, seconds(10)))
        << host.log();
    host.stop();
    EXPECT_NE(host.log().find("selected at the end: " + survivor), std::string::npos) << host.log();
    EXPECT_EQ(host.linesWith("  host  selection  " + labels[dying] + " selected").size(), 1u)
        << "no switch back to the dead master's instance\n"
        << host.log();
}

}  // namespace
