// Profiles and transports end to end: a plain ptp4l master run with the
// profile file Debian's linuxptp ships, plus what a veth needs (software
// stamps, free running, no CAP_SYS_TIME, and for gPTP a peer-delay
// threshold above the veth's), against an instance given the matching
// example ptp4lConfig.  The clock is never touched.
// Real time kept: real ptp4l processes take their real sync, announce and time-out seconds.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/tools/ptpd_wrapper/linuxptp/netns_engine.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_fixture.h"
#include "tests/tools/ptpd_wrapper/linuxptp/stderr_capture.h"

namespace {

using namespace std::chrono;

// Both the master runs and the peer-delay test read their profile files from here, so each fixture
// first checks that the file it needs is readable.
const std::string debianConfigs = "/usr/share/doc/linuxptp/configs/";

// A file that cannot be opened gives an empty string and no error. Callers must notice that
// themselves: one asserts that the text is not empty, the other that an edit changed it.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Changes the first occurrence only, and hands the text back untouched when from is absent. A
// mistyped pattern would thus pass silently, so both callers check that the edit could be or was
// applied.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Addresses that are still tentative cannot send; wait until IPv6 is ready.
void awaitIpv6(const std::string& ns, const std::string& interface) {
    // Gives up after 30 s without reporting it; the test then goes on and fails at its own wait
    // for SLAVE if the addresses never became usable.
    auto deadline = steady_clock::now() + seconds(30);
    while (steady_clock::now() < deadline) {
        std::string command = "ip -n " + ns + " -6 addr show dev " + interface + " tentative";
        FILE* out = popen(command.c_str(), "r");
        if (!out) return;
        char buffer[256];
        // The ip command lists only tentative addresses, so a single line of output means one is
        // still being checked, and no output ends the wait.
        bool tentative = std::fgets(buffer, sizeof buffer, out) != nullptr;
        pclose(out);
        if (!tentative) return;
        std::this_thread::sleep_for(milliseconds(100));
    }
}

// One row of the end-to-end test: how the master is started, which example the instance gets, and
// what must be altered in that example for a veth.
struct Profile {
    const char* name;
    const char* masterFile;                  // Debian's profile file
    std::vector<std::string> masterOptions;  // beyond what every veth needs
    const char* example;                     // the shipped ptp4lConfig
    // Pairs of text to find and text to put in its place, applied in order. Each first text must
    // occur in the example exactly, tabs included, or the test fails.
    std::vector<std::pair<std::string, std::string>> exampleEdits;
    bool ipv6;
};

class ProfileEndToEnd : public linuxptptest::NetnsFixture<testing::TestWithParam<Profile>> {
protected:
    // An empty string means nothing is missing; otherwise the text says what the machine lacks.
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
    // The socket goes into the test's own directory because network namespaces do not separate
    // file system paths, so ptp4l's default path could clash with another instance on the machine.
    std::vector<std::string> masterArguments{"-f",
                                             debianConfigs + profile.masterFile,
                                             "-i",
                                             pair_->masterInterface(),
                                             "-S",
                                             "--free_running=1",
                                             "--uds_address=" + dir_.file("master.sock"),
                                             "--use_syslog=0"};
    // Options on ptp4l's command line override its configuration file, which lets a row change the
    // transport or the threshold without editing Debian's file.
    masterArguments.insert(masterArguments.end(), profile.masterOptions.begin(),
                           profile.masterOptions.end());
    auto master = linuxptptest::startMasterPtp4l(*pair_, masterArguments);

    std::string example = readFile(std::string(MARLET_EXAMPLES_DIR "/") + profile.example);
    ASSERT_FALSE(example.empty()) << profile.example;
    for (const auto& [from, to] : profile.exampleEdits) {
        // Checked before replacing, since a missing pattern would otherwise leave the example as
        // shipped and the failure would only show up as a time-out.
        ASSERT_NE(example.find(from), std::string::npos) << from;
        example = replaced(example, from, to);
    }
    ptpd::DaemonConfig config = linuxptpConfig();
    config.ptp4lConfigFile = dir_.write("profile.cfg", example);
    // The process id keeps this string different between test processes running at the same time.
    linuxptptest::EngineInNamespace engine(
        pair_->slaveNamespace(),
        linuxptptest::slaveOnlyCommandLine(*pair_, "pr" + std::to_string(getpid())), config);

    auto start = steady_clock::now();
    // The later checks make no sense without a synchronized port, so a time-out here ends the test
    // at once.
    ASSERT_TRUE(engine.sink().waitForQuality(
        [](const ptpd::QualityReport& q) { return q.portState == ptpd::PortState::slave; },
        seconds(40)))
        << profile.name << ": no SLAVE within 40 s";
    std::printf("%s: SLAVE after %.1f s\n", profile.name,
                duration<double>(steady_clock::now() - start).count());
    // A few samples: a profile that syncs once a second, on a loaded
    // machine, may take a while for its first path delay.
    auto deadline = steady_clock::now() + seconds(30);
    while (engine.sink().offsets().size() < 3 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(100));
    }
    // Read again after the loop, so the list may hold more than three samples, or fewer if the
    // deadline came first.
    auto offsets = engine.sink().offsets();
    // Must stay an assertion that ends the test: the median below indexes into the list, which
    // would be invalid for an empty one.
    ASSERT_GE(offsets.size(), 3u) << profile.name;
    // Both ends share one clock.  The median, since one software stamp taken
    // late on a loaded machine may be off by more than the bound.
    std::vector<long long> magnitudes;
    // The sign is dropped, so that offsets early and late by the same amount count alike.
    for (const auto& offset : offsets) {
        magnitudes.push_back(std::llabs(offset.value.tkNanos - offset.value.trNanos));
    }
    // Only the middle element is put in place, which is all a median needs. With magnitudes 400,
    // 5000000 and 900, index 3 / 2 = 1 receives 900, and the one late stamp does not matter. For
    // an even count this is the upper of the two middle values.
    std::nth_element(magnitudes.begin(), magnitudes.begin() + magnitudes.size() / 2,
                     magnitudes.end());
    // The bound is in nanoseconds, so the median must stay under 1 ms.
    EXPECT_LT(magnitudes[magnitudes.size() / 2], 1'000'000) << profile.name;
    EXPECT_EQ(engine.finish(), 0) << profile.name;
    master->stop(milliseconds(5000));
}

const std::string masterAddress = "10.231.0.1";

// The UDPv6 and L2 rows have no profile file of their own on the master: they use default.cfg and
// choose the transport by option. The gPTP row raises the threshold on both ends, by option on the
// master and by edit on the instance.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileEndToEnd,
    testing::Values(
        Profile{"G.8275.1", "G.8275.1.cfg", {}, "G.8275.1.cfg", {}, false},
        Profile{
            "G.8275.2", "G.8275.2.cfg", {}, "G.8275.2.cfg", {{"192.0.2.1", masterAddress}}, false},
        // The veth's peer delay (0.8 to 2.6 us) is above the profile's 800 ns.
        Profile{"gPTP",
                "gPTP.cfg",
                {"--neighborPropDelayThresh=1000000"},
                "gPTP.cfg",
                {{"neighborPropDelayThresh\t\t800", "neighborPropDelayThresh\t\t1000000"}},
                false},
        Profile{"UDPv6", "default.cfg", {"--network_transport=UDPv6"}, "UDPv6.cfg", {}, true},
        Profile{"L2", "default.cfg", {"--network_transport=L2"}, "L2.cfg", {}, false}),
    [](const testing::TestParamInfo<Profile>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "G.8275.1"
        // becomes "G_8275_1".
        std::string name = info.param.name;
        for (char& c : name) {
            if (c == '.') c = '_';
        }
        return name;
    });

// Peer delay under Debian's gPTP file on the slave, its neighborPropDelayThresh
// of 800 ns set below what a veth with software stamps can measure, or
// raised above it.  As shipped, 800 ns decides nothing here: this machine's
// veth measured from 407 to 2259 ns, run to run.
struct PeerDelayCase {
    const char* name;
    // Also selects which half of the test runs, and whether the master's threshold is raised.
    bool raisedThreshold;
    // Kept as text because it is written into the configuration and into the expected message; it
    // must be plain decimal digits, as the test also converts it to a number.
    const char* slaveThreshold;
};

class PeerDelayEndToEnd : public linuxptptest::NetnsFixture<testing::TestWithParam<PeerDelayCase>> {
protected:
    std::string missingPrerequisite() const override {
        if (access((debianConfigs + "gPTP.cfg").c_str(), R_OK) == 0) return "";
        return "needs linuxptp's gPTP.cfg in " + debianConfigs;
    }
};

using JsonPointer = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Malformed text gives a null pointer, which callers must test before use. The deleter is a
// function pointer, so it has to be passed each time.
JsonPointer parsed(const std::string& text) {
    return JsonPointer(cJSON_Parse(text.c_str()), &cJSON_Delete);
}

// The first metadata report, within bound, for which accept holds.
JsonPointer awaitMetaData(linuxptptest::RecordingSink& sink,
                          const std::function<bool(const cJSON*)>& accept, seconds bound) {
    // The deadline is looked at only after a full pass over the reports, so those already present
    // are examined even with a bound of zero. A null result means time ran out.
    const auto deadline = steady_clock::now() + bound;
    // The index survives from one poll to the next, so each report is parsed once. This relies on
    // reports only being added at the end.
    for (size_t seen = 0;;) {
        auto reports = sink.metaData();
        for (; seen < reports.size(); ++seen) {
            JsonPointer json = parsed(reports[seen].value);
            if (json && accept(json.get())) return json;
        }
        if (steady_clock::now() >= deadline) return JsonPointer(nullptr, &cJSON_Delete);
        std::this_thread::sleep_for(milliseconds(50));
    }
}

// Null when the member is absent or is not a string. The text belongs to the JSON object and must
// not outlive it.
const char* textOf(const cJSON* json, const char* name) {
    return cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(json, name));
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_P(PeerDelayEndToEnd, ThePeerDelayIsRelayedOrTheThresholdNamedAsTheReason) {
    const PeerDelayCase& c = GetParam();
    std::vector<std::string> masterArguments{"-f",
                                             debianConfigs + "gPTP.cfg",
                                             "-i",
                                             pair_->masterInterface(),
                                             "-S",
                                             "--free_running=1",
                                             "--uds_address=" + dir_.file("master.sock"),
                                             "--use_syslog=0"};
    if (c.raisedThreshold) masterArguments.push_back("--neighborPropDelayThresh=1000000");
    auto master = linuxptptest::startMasterPtp4l(*pair_, masterArguments);

    ptpd::DaemonConfig config = linuxptpConfig();
    const std::string shipped = readFile(debianConfigs + "gPTP.cfg");
    // Debian's file has one tab between name and value, while the shipped example edited in the
    // other test has two; the pattern must match that exactly.
    const std::string edited =
        replaced(shipped, "neighborPropDelayThresh\t800",
                 std::string("neighborPropDelayThresh\t") + c.slaveThreshold);
    ASSERT_NE(edited, shipped) << "no neighborPropDelayThresh 800 in Debian's gPTP.cfg";
    config.ptp4lConfigFile = dir_.write("gPTP.cfg", edited);
    // Starts before the engine and is read after the engine has finished, so it covers what is
    // written at start and at shutdown as well.
    linuxptptest::StandardErrorCapture errors(dir_.file("stderr"));
    linuxptptest::EngineInNamespace engine(
        pair_->slaveNamespace(),
        linuxptptest::slaveOnlyCommandLine(*pair_, "pd" + std::to_string(getpid())), config);
    const std::string stallPrefix = "peer delay ";
    // The message is built from the configured threshold, so the test also fixes its wording;
    // changing the message means changing this text.
    const std::string stallSuffix =
        " ns is above neighborPropDelayThresh " + std::string(c.slaveThreshold) +
        " ns: the port will not synchronize; raise the threshold for this link";
    auto isSlave = [](const ptpd::QualityReport& q) {
        return q.portState == ptpd::PortState::slave;
    };

    if (!c.raisedThreshold) {
        JsonPointer stalled = awaitMetaData(
            engine.sink(), [](const cJSON* json) { return textOf(json, "stall") != nullptr; },
            seconds(40));
        ASSERT_TRUE(stalled) << "no stall in the metadata within 40 s";
        const std::string stall = textOf(stalled.get(), "stall");
        // "peer delay <digits><suffix>", the digits above the threshold.
        ASSERT_EQ(stall.rfind(stallPrefix, 0), 0u) << stall;
        // For "peer delay 812 ns is above ..." the prefix is 11 characters long, the digits end at
        // 14, and the three characters between give 812, to be compared with the threshold of 50.
        const size_t digitsEnd = stall.find_first_not_of("0123456789", stallPrefix.size());
        // Ensures at least one digit, since std::stoll throws on text without a number.
        ASSERT_NE(digitsEnd, stallPrefix.size()) << stall;
        ASSERT_EQ(stall.substr(digitsEnd), stallSuffix) << stall;
        EXPECT_GT(std::stoll(stall.substr(stallPrefix.size(), digitsEnd - stallPrefix.size())),
                  std::stoll(c.slaveThreshold))
            << stall;
        EXPECT_STREQ(textOf(stalled.get(), "delayMechanism"), "P2P");
        std::printf("%s\n", stall.c_str());
        ASSERT_TRUE(engine.sink().waitForQuality(
            [&](const ptpd::QualityReport& q) {
                // The whole line is searched for, so the reason must carry the same measured
                // figure as the metadata, placed after other text and a semicolon.
                return q.reason.find("; " + stall) != std::string::npos;
            },
            seconds(5)))
            << "the quality reason does not carry the stall";
        // Long enough for many more polls and peer-delay measurements: the
        // line is said once.
        std::this_thread::sleep_for(seconds(4));
        EXPECT_FALSE(engine.sink().waitForQuality(isSlave, milliseconds(0)))
            << "SLAVE above the threshold";
        EXPECT_EQ(engine.finish(), 0);
        const std::string said = errors.finish();
        // The first count wants the exact line with its figure once. The second ignores the
        // figure, so a repeat with a newer measurement would be caught too.
        EXPECT_EQ(occurrences(said, "ptpd_wrapper: " + stall), 1u) << said;
        EXPECT_EQ(occurrences(said, "is above neighborPropDelayThresh"), 1u) << said;
    } else {
        ASSERT_TRUE(engine.sink().waitForQuality(isSlave, seconds(40))) << "no SLAVE within 40 s";
        JsonPointer measured = awaitMetaData(
            engine.sink(),
            [](const cJSON* json) {
                // cJSON gives NaN for a member that is missing or not a number, and NaN > 0 is
                // false, so such reports are passed over along with a delay of zero.
                return cJSON_GetNumberValue(
                           cJSON_GetObjectItemCaseSensitive(json, "meanPathDelayNs")) > 0;
            },
            seconds(30));
        ASSERT_TRUE(measured) << "no non-zero meanPathDelayNs within 30 s of SLAVE";
        EXPECT_STREQ(textOf(measured.get(), "delayMechanism"), "P2P");
        std::printf("meanPathDelayNs %.0f\n", cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(
                                                  measured.get(), "meanPathDelayNs")));
        EXPECT_EQ(engine.finish(), 0);
        // Goes through every report of the run, not just the latest, and searches the raw text for
        // the quoted key, so even a passing stall before SLAVE fails the test.
        for (const auto& report : engine.sink().metaData()) {
            EXPECT_EQ(report.value.find("\"stall\""), std::string::npos) << report.value;
        }
        const std::string said = errors.finish();
        EXPECT_EQ(said.find("neighborPropDelayThresh"), std::string::npos) << said;
    }
    master->stop(milliseconds(5000));
}

// The two values lie well outside the measured range of 407 to 2259 ns: 50 is below its lowest
// figure and 1000000 far above its highest, so the outcome does not depend on the run.
INSTANTIATE_TEST_SUITE_P(GptpThreshold, PeerDelayEndToEnd,
                         testing::Values(PeerDelayCase{"BelowTheLink", false, "50"},
                                         PeerDelayCase{"Raised", true, "1000000"}),
                         [](const testing::TestParamInfo<PeerDelayCase>& info) {
                             return info.param.name;
                         });

}  // namespace
