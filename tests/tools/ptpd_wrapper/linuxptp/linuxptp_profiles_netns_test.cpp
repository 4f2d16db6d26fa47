// Profiles and transports end to end: a plain ptp4l master run with the
// profile file Debian's linuxptp ships, plus what a veth needs (software
// stamps, free running, no CAP_SYS_TIME, and for gPTP a peer-delay
// threshold above the veth's), against an instance given the matching
// example ptp4lConfig.  The clock is never touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/tools/ptpd_wrapper/linuxptp/netns_engine.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"

namespace {

using namespace std::chrono;

const std::string debianConfigs = "/usr/share/doc/linuxptp/configs/";

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Addresses that are still tentative cannot send; wait until IPv6 is ready.
void awaitIpv6(const std::string& ns, const std::string& interface) {
    auto deadline = steady_clock::now() + seconds(30);
    while (steady_clock::now() < deadline) {
        std::string command = "ip -n " + ns + " -6 addr show dev " + interface + " tentative";
        FILE* out = popen(command.c_str(), "r");
        if (!out) return;
        char buffer[256];
        bool tentative = std::fgets(buffer, sizeof buffer, out) != nullptr;
        pclose(out);
        if (!tentative) return;
        std::this_thread::sleep_for(milliseconds(100));
    }
}

struct Profile {
    const char* name;
    const char* masterFile;                  // Debian's profile file
    std::vector<std::string> masterOptions;  // beyond what every veth needs
    const char* example;                     // the shipped ptp4lConfig
    std::vector<std::pair<std::string, std::string>> exampleEdits;
    bool ipv6;
};

class ProfileEndToEnd : public linuxptptest::NetnsFixture<testing::TestWithParam<Profile>> {
protected:
    std::string missingPrerequisite() const override {
        if (access((debianConfigs + GetParam().masterFile).c_str(), R_OK) == 0) return "";
        return "needs linuxptp's profile files in " + debianConfigs;
    }
};

TEST_P(ProfileEndToEnd, InstanceReachesSlaveAndRelaysSamples) {
    const Profile& profile = GetParam();
    if (profile.ipv6) {
        awaitIpv6(pair_->masterNamespace(), pair_->masterInterface());
        awaitIpv6(pair_->slaveNamespace(), pair_->slaveInterface());
    }
    std::vector<std::string> masterArguments{"-f", debianConfigs + profile.masterFile,
                                             "-i", pair_->masterInterface(),
                                             "-S", "--free_running=1",
                                             "--uds_address=" + dir_.file("master.sock"),
                                             "--use_syslog=0"};
    masterArguments.insert(masterArguments.end(), profile.masterOptions.begin(), profile.masterOptions.end());
    auto master = linuxptptest::startMasterPtp4l(*pair_, masterArguments);

    std::string example = readFile(std::string(MARLET_EXAMPLES_DIR "/") + profile.example);
    ASSERT_FALSE(example.empty()) << profile.example;
    for (const auto& [from, to] : profile.exampleEdits) {
        ASSERT_NE(example.find(from), std::string::npos) << from;
        example = replaced(example, from, to);
    }
    ptpd::DaemonConfig config = linuxptpConfig();
    config.ptp4lConfigFile = dir_.write("profile.cfg", example);
    linuxptptest::EngineInNamespace engine(
        pair_->slaveNamespace(), linuxptptest::slaveOnlyCommandLine(*pair_, "pr" + std::to_string(getpid())),
        config);

    auto start = steady_clock::now();
    ASSERT_TRUE(engine.sink().waitForQuality(
        [](const ptpd::QualityReport& q) { return q.portState == ptpd::PortState::slave; }, seconds(40)))
        << profile.name << ": no SLAVE within 40 s";
    std::printf("%s: SLAVE after %.1f s\n", profile.name, duration<double>(steady_clock::now() - start).count());
    // A few samples: a profile that syncs once a second, on a loaded
    // machine, may take a while for its first path delay.
    auto deadline = steady_clock::now() + seconds(30);
    while (engine.sink().offsets().size() < 3 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(100));
    }
    auto offsets = engine.sink().offsets();
    ASSERT_GE(offsets.size(), 3u) << profile.name;
    // Both ends share one clock.  The median, since one software stamp taken
    // late on a loaded machine may be off by more than the bound.
    std::vector<long long> magnitudes;
    for (const auto& offset : offsets) {
        magnitudes.push_back(std::llabs(offset.value.tkNanos - offset.value.trNanos));
    }
    std::nth_element(magnitudes.begin(), magnitudes.begin() + magnitudes.size() / 2, magnitudes.end());
    EXPECT_LT(magnitudes[magnitudes.size() / 2], 1'000'000) << profile.name;
    EXPECT_EQ(engine.finish(), 0) << profile.name;
    master->stop(milliseconds(5000));
}

const std::string masterAddress = "10.231.0.1";

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileEndToEnd,
    testing::Values(
        Profile{"G.8275.1", "G.8275.1.cfg", {}, "G.8275.1.cfg", {}, false},
        Profile{"G.8275.2", "G.8275.2.cfg", {}, "G.8275.2.cfg", {{"192.0.2.1", masterAddress}}, false},
        // The veth's peer delay (0.8 to 2.6 us) is above the profile's 800 ns.
        Profile{"gPTP", "gPTP.cfg", {"--neighborPropDelayThresh=1000000"}, "gPTP.cfg",
                {{"neighborPropDelayThresh\t\t800", "neighborPropDelayThresh\t\t1000000"}}, false},
        Profile{"UDPv6", "default.cfg", {"--network_transport=UDPv6"}, "UDPv6.cfg", {}, true},
        Profile{"L2", "default.cfg", {"--network_transport=L2"}, "L2.cfg", {}, false}),
    [](const testing::TestParamInfo<Profile>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (c == '.') c = '_';
        }
        return name;
    });

}  // namespace
