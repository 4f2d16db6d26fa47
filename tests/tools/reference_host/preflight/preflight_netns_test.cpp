// marlet-reference-host --check in a network namespace of the test's own:
// a veth without a PHC against hwTimestamping, an interface that is down,
// sockets on UDP 319 and on the PTP ethertype held by this test process,
// an expired leap-second list of the test's own, and the exit statuses.
// Root only; nothing here starts a daemon or touches a clock.
#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"

namespace {

using linuxptptest::NetnsPair;
using testsupport::TemporaryDirectory;

constexpr long long ntpEpochOffset = 2208988800LL;

// What one run left behind. The output joins stdout and stderr for failure messages; json is null
// when text was asked for or stdout did not parse. The shared pointer lets the struct be copied,
// and the last copy frees the tree.
struct CheckRun {
    int exitStatus = -1;
    std::string output;
    std::shared_ptr<cJSON> json;
};

// One finding's texts, copied out of the JSON, so they stay valid after the CheckRun is gone.
struct Verdict {
    std::string verdict, detail, fix;
};

class PreflightInNamespace : public testing::Test {
protected:
    void SetUp() override {
        const std::string reason = linuxptptest::netnsUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        // Built here and not as a plain member, because the namespaces may be made only once the
        // reason to skip has been ruled out.
        pair_.emplace();
        // Expired a year before any run of this test.
        leapFile_ =
            dir_.write("leap-seconds.list", "#@\t" + std::to_string(1735689600LL + ntpEpochOffset) +
                                                "\n"
                                                "3692217600\t37\t# 1 Jan 2017\n");
    }

    // The check in the pair's slave namespace, as JSON.
    CheckRun check(const std::vector<std::string>& configurations, bool json = true) const {
        // "ip netns exec" changes the network namespace but not the pid namespace, so the check
        // sees the pair's interfaces and sockets and still finds this test's process under its
        // usual pid.
        std::vector<std::string> args = {"netns",
                                         "exec",
                                         pair_->slaveNamespace(),
                                         MARLET_REFERENCE_HOST,
                                         "--check",
                                         "--leap-seconds-file",
                                         leapFile_};
        if (json) args.push_back("--json");
        // The configurations come after the options, each as one argument holding JSON text.
        args.insert(args.end(), configurations.begin(), configurations.end());
        testsupport::RunOptions options;
        options.deadline = std::chrono::seconds(60);
        const testsupport::ProgramResult result =
            testsupport::run("/usr/sbin/ip", args, nullptr, options);
        CheckRun run{result.exitStatus, result.output + result.errors, nullptr};
        // Parses stdout alone, since a message on stderr would spoil the JSON. Text that does not
        // parse gives a null pointer, which the tests read as no findings.
        if (json) run.json.reset(cJSON_Parse(result.output.c_str()), cJSON_Delete);
        return run;
    }

    // One configuration for the slave interface. The extra text must bring its own leading comma:
    // ", \"hwTimestamping\": 1" adds a second key after the interface.
    std::string slave(const std::string& extra = "") const {
        return "{\"interface\": \"" + pair_->slaveInterface() + "\"" + extra + "}";
    }

    // Gives the first finding that matches both scope and check, or none. A run without JSON also
    // gives none, as cJSON's lookup and loop both accept null.
    static std::optional<Verdict> finding(const CheckRun& run, const std::string& scope,
                                          const std::string& check) {
        const cJSON* findings = cJSON_GetObjectItemCaseSensitive(run.json.get(), "findings");
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, findings) {
            auto text = [item](const char* name) {
                const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, name);
                // A field that is absent or not a string reads as empty, so it fails a comparison
                // and does not crash the test.
                return std::string(cJSON_IsString(value) ? value->valuestring : "");
            };
            if (text("scope") == scope && text("check") == check) {
                return Verdict{text("verdict"), text("detail"), text("fix")};
            }
        }
        return std::nullopt;
    }

    // Whether any finding failed: the exit status must follow it.
    static bool anyFailed(const CheckRun& run) {
        const cJSON* findings = cJSON_GetObjectItemCaseSensitive(run.json.get(), "findings");
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, findings) {
            const cJSON* verdict = cJSON_GetObjectItemCaseSensitive(item, "verdict");
            if (cJSON_IsString(verdict) && std::string(verdict->valuestring) == "fail") return true;
        }
        return false;
    }

    // A socket created in the slave namespace and held by this process.
    int socketInNamespace(int domain, int type, int protocol) const {
        int fd = -1;
        std::string error;
        // A network namespace is entered per thread, so a short-lived thread goes in and the
        // test's own thread stays where it was. The socket keeps the namespace it was created in,
        // while its descriptor belongs to the whole process.
        std::thread([&] {
            try {
                linuxptptest::enterNamespace(pair_->slaveNamespace());
                fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
                // errno is kept per thread, so its text has to be taken here, before the thread
                // ends.
                if (fd < 0) error = std::strerror(errno);
            } catch (const std::exception& e) {
                // An exception leaving the thread's function would end the whole test program, so
                // it is turned into text for the expectation after the join.
                error = e.what();
            }
        }).join();
        // This records the failure but still returns -1, so callers assert on the descriptor again
        // before they use it.
        EXPECT_GE(fd, 0) << error;
        return fd;
    }

    // The scope of an interface's findings, made of the configuration's place and its interface.
    // The tests that use it pass a single configuration, hence #1.
    std::string scope() const { return "#1 " + pair_->slaveInterface(); }

    TemporaryDirectory dir_;
    std::optional<NetnsPair> pair_;
    std::string leapFile_;
};

TEST_F(PreflightInNamespace, AVethWithoutPhcFailsHardwareStampingOnly) {
    const CheckRun hardware = check({slave(", \"hwTimestamping\": 1")});
    ASSERT_TRUE(hardware.json) << hardware.output;
    EXPECT_EQ(hardware.exitStatus, 1) << hardware.output;
    const auto up = finding(hardware, scope(), "interface");
    ASSERT_TRUE(up) << hardware.output;
    // The interface itself is fine, so the exit status 1 above does not come from a link that is
    // down.
    EXPECT_EQ(up->verdict, "ok") << up->detail;
    const auto stamping = finding(hardware, scope(), "timeStamping");
    ASSERT_TRUE(stamping) << hardware.output;
    EXPECT_EQ(stamping->verdict, "fail");
    EXPECT_NE(stamping->detail.find("no PHC"), std::string::npos) << stamping->detail;
    EXPECT_NE(stamping->fix.find("hwTimestamping 0"), std::string::npos) << stamping->fix;

    // Follows the advice of the fix just checked: with hwTimestamping 0 the same veth passes.
    const CheckRun software = check({slave(", \"hwTimestamping\": 0")});
    const auto softwareStamping = finding(software, scope(), "timeStamping");
    ASSERT_TRUE(softwareStamping) << software.output;
    EXPECT_EQ(softwareStamping->verdict, "ok") << softwareStamping->detail;
}

TEST_F(PreflightInNamespace, AMissingOrDownInterfaceFails) {
    const CheckRun missing = check({"{\"interface\": \"nosuch0\"}"});
    EXPECT_EQ(missing.exitStatus, 1) << missing.output;
    // The scope carries the name as configured, even though no such interface exists.
    const auto absent = finding(missing, "#1 nosuch0", "interface");
    ASSERT_TRUE(absent) << missing.output;
    EXPECT_EQ(absent->verdict, "fail");
    EXPECT_NE(absent->detail.find("does not exist"), std::string::npos) << absent->detail;

    // Done after the first run and not undone, as each test has a fixture, and so a pair, of its
    // own.
    linuxptptest::runCommand(
        {"ip", "-n", pair_->slaveNamespace(), "link", "set", pair_->slaveInterface(), "down"});
    const CheckRun down = check({slave()});
    EXPECT_EQ(down.exitStatus, 1) << down.output;
    const auto state = finding(down, scope(), "interface");
    ASSERT_TRUE(state) << down.output;
    EXPECT_EQ(state->verdict, "fail");
    // Compared whole, because the fix is a command meant to be run as it stands.
    EXPECT_EQ(state->fix, "ip link set " + pair_->slaveInterface() + " up");
}

TEST_F(PreflightInNamespace, ASocketOnPort319IsNamedWithItsProcess) {
    // A first run shows the ports free, so the later failure can be put down to the socket opened
    // below.
    const CheckRun before = check({slave()});
    const auto clear = finding(before, "host", "ptpPorts");
    ASSERT_TRUE(clear) << before.output;
    EXPECT_EQ(clear->verdict, "ok") << clear->detail;

    // socketInNamespace sets SOCK_CLOEXEC, so the programs started for the check do not inherit
    // the socket and this process stays its holder.
    const int udp = socketInNamespace(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(319);
    // The bind takes effect in the slave namespace although this thread is outside it, because the
    // socket decides. The zeroed address means any local address.
    ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    // The socket must stay open during the run. It is closed before the assertions, so that one
    // which ends the test early does not leave it open.
    const CheckRun held = check({slave()});
    ::close(udp);
    EXPECT_EQ(held.exitStatus, 1) << held.output;
    const auto ports = finding(held, "host", "ptpPorts");
    ASSERT_TRUE(ports) << held.output;
    EXPECT_EQ(ports->verdict, "fail");
    EXPECT_NE(ports->detail.find("UDP port 319 is held by"), std::string::npos) << ports->detail;
    // The closing parenthesis makes the match exact: pid 12 is not found in "(pid 123)".
    EXPECT_NE(ports->detail.find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos)
        << ports->detail;
    EXPECT_FALSE(ports->fix.empty());
}

TEST_F(PreflightInNamespace, APacketSocketOfThePtpEthertypeFails) {
    // A packet socket takes its protocol in network byte order, hence htons. It needs no bind to
    // be listed: the protocol given at creation is enough.
    const int packet = socketInNamespace(AF_PACKET, SOCK_RAW, htons(0x88F7));
    ASSERT_GE(packet, 0);
    const CheckRun held = check({slave()});
    ::close(packet);
    const auto ports = finding(held, "host", "ptpPorts");
    ASSERT_TRUE(ports) << held.output;
    EXPECT_EQ(ports->verdict, "fail");
    EXPECT_NE(ports->detail.find("ethertype 0x88F7 is held by"), std::string::npos)
        << ports->detail;
    EXPECT_NE(ports->detail.find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos)
        << ports->detail;
}

// An expired list warns and, alone, leaves the exit status 0: the status
// is 1 exactly when some finding failed (another steward of the clock on
// this machine would be one).
TEST_F(PreflightInNamespace, AnExpiredLeapFileOnlyWarns) {
    const CheckRun run = check({slave()});
    ASSERT_TRUE(run.json) << run.output;
    const auto leap = finding(run, "host", "leapSecondFile");
    ASSERT_TRUE(leap) << run.output;
    EXPECT_EQ(leap->verdict, "warning");
    EXPECT_NE(leap->detail.find(leapFile_ + " expired"), std::string::npos) << leap->detail;
    // Compared with the findings and not with a fixed 0, since a daemon steering this machine's
    // clock is outside the test's control.
    EXPECT_EQ(run.exitStatus, anyFailed(run) ? 1 : 0) << run.output;
    const auto steering = finding(run, "host", "clockSteering");
    ASSERT_TRUE(steering) << run.output;
    // Where nothing else steers the clock, the warning about the list must leave the status at 0.
    if (steering->verdict == "ok") {
        EXPECT_EQ(run.exitStatus, 0) << run.output;
    }

    // The same check as plain text: each part of the line, from verdict to detail, must appear in
    // this order and spacing.
    const CheckRun text = check({slave()}, false);
    EXPECT_NE(text.output.find("warning host  leapSecondFile: " + leapFile_ + " expired"),
              std::string::npos)
        << text.output;
}

TEST_F(PreflightInNamespace, ABadConfigurationExitsTwoWithoutFindings) {
    // The key is known but its value is a number where a string belongs. Status 2 sets a
    // configuration that cannot be used apart from the 1 of a failed check, and stdout then holds
    // no JSON.
    const CheckRun wrongType = check({"{\"interface\": 5}"});
    EXPECT_EQ(wrongType.exitStatus, 2) << wrongType.output;
    EXPECT_FALSE(wrongType.json) << wrongType.output;
    EXPECT_EQ(check({"{\"noSuchKey\": 1}"}).exitStatus, 2);
    EXPECT_EQ(check({"not json"}).exitStatus, 2);
}

}  // namespace
