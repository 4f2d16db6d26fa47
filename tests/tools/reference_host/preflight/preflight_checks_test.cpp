// The preflight's checks against files, sockets and /proc texts of the
// test's own: the leap-second list's expiry at a fixed time, the chrony
// socket's permission for a user through each directory, the socket
// tables' PTP entries and which ptp4l runs free.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "tests/common/temporary_directory.h"
#include "tools/reference_host/preflight/chrony_socket_check.h"
#include "tools/reference_host/preflight/clock_steering_check.h"
#include "tools/reference_host/preflight/leap_file_check.h"
#include "tools/reference_host/preflight/ptp_port_check.h"

namespace {

using namespace refhost::preflight;
using testsupport::TemporaryDirectory;

// Seconds from 1 January 1900, where the list's times start, to 1 January 1970, where Unix time
// starts; adding it turns a Unix time into the form the list holds.
constexpr long long ntpEpochOffset = 2208988800LL;
constexpr std::time_t day = 86400;
// 2026-06-28 00:00:00 UTC, when Debian 12's tzdata 2025b list expires.
constexpr std::time_t debianListExpiry = 1782604800;

// Builds a small list whose "#@" line carries the expiry in NTP seconds: for debianListExpiry that
// is 1782604800 + 2208988800 = 3991593600. The other lines are fixed, so the expiry is the one
// thing a test varies.
std::string leapList(long long expiryUnix) {
    return "# a leap-second list of the test's own\n"
           "#$\t3676924800\n"
           "#@\t" +
           std::to_string(expiryUnix + ntpEpochOffset) +
           "\n"
           "2272060800\t10\t# 1 Jan 1972\n"
           "3692217600\t37\t# 1 Jan 2017\n";
}

// The line itself is read as the metrics read it (leap_file_test.cpp);
// here, its time as Unix time.
TEST(LeapFileExpiry, IsUnixTimeAndNoneBefore1970) {
    EXPECT_EQ(leapFileExpiryUnix(leapList(debianListExpiry)), debianListExpiry);
    EXPECT_FALSE(leapFileExpiryUnix("2272060800\t10\n").has_value());
    // 12 seconds after the start of 1900 would be the Unix time -2208988788, before 1970, and so
    // gives no value.
    EXPECT_FALSE(leapFileExpiryUnix("#@ 12\n").has_value());
}

// One row: the time at which the list is checked, the verdict due then, and a part of the detail
// text, which is searched for and not compared whole.
struct LeapCase {
    const char* name;
    std::time_t now;
    Verdict verdict;
    const char* detail;
};

class LeapFileAt : public testing::TestWithParam<LeapCase> {};

TEST_P(LeapFileAt, GivesTheVerdictAndTheDays) {
    TemporaryDirectory dir;
    const std::string path = dir.write("leap-seconds.list", leapList(debianListExpiry));
    // The time is passed in, so the days counted do not depend on when the test runs.
    const Finding finding = checkLeapFile(path, GetParam().now);
    EXPECT_EQ(finding.verdict, GetParam().verdict) << finding.detail;
    EXPECT_NE(finding.detail.find(GetParam().detail), std::string::npos) << finding.detail;
    // Holds in both directions: an ok finding carries no fix, and a warning must carry one.
    EXPECT_EQ(finding.fix.empty(), GetParam().verdict == Verdict::ok);
}

// The rows sit at the edges. Exactly 30 days left is still ok, while 29 days and 1 second count as
// 29 whole days and warn. An hour left rounds down to 0 days, but one second past the expiry
// rounds up to "1 day ago", in the singular. The row names become part of the test names, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeapFileAt,
    testing::Values(
        LeapCase{"valid", debianListExpiry - 100 * day, Verdict::ok, "valid for 100 days more"},
        LeapCase{"justValid", debianListExpiry - 30 * day, Verdict::ok, "valid for 30 days more"},
        LeapCase{"soon", debianListExpiry - 29 * day - 1, Verdict::warning, "expires in 29 days"},
        LeapCase{"today", debianListExpiry - 3600, Verdict::warning, "expires in 0 days"},
        LeapCase{"expired", debianListExpiry + 188 * day, Verdict::warning, "expired 188 days ago"},
        LeapCase{"justExpired", debianListExpiry + 1, Verdict::warning, "expired 1 day ago"}),
    [](const testing::TestParamInfo<LeapCase>& info) { return std::string(info.param.name); });

TEST(LeapFile, MissingOrWithoutExpiryIsAWarning) {
    TemporaryDirectory dir;
    EXPECT_EQ(checkLeapFile(dir.file("absent.list"), debianListExpiry).verdict, Verdict::warning);
    const std::string bare = dir.write("bare.list", "2272060800\t10\n");
    const Finding finding = checkLeapFile(bare, debianListExpiry);
    EXPECT_EQ(finding.verdict, Verdict::warning);
    // The verdict alone would not tell this list from an absent file, so the reason in the text is
    // checked too.
    EXPECT_NE(finding.detail.find("no expiry"), std::string::npos) << finding.detail;
}

// The bits of the class the user falls in, alone: an owner without write
// is refused even when others may write.
TEST(Permission, UsesTheOwnerGroupOrOtherBitsAlone) {
    // Uid 1000, in groups 1000 and 27. The calls below pass the file's owner, its group, its mode
    // and the bit wanted: 2 for write, 1 for search.
    const UserIdentity user{1000, {1000, 27}};
    EXPECT_TRUE(permits(user, 1000, 0, 0200, 2));
    // The user is the owner, so the digit 5 (read and search) decides: 5 & 2 is 0, whatever the
    // two 7s after it allow.
    EXPECT_FALSE(permits(user, 1000, 0, 0577, 2));
    EXPECT_TRUE(permits(user, 0, 27, 0020, 2));
    // Group 27 is one of the user's groups, so the middle digit 0 refuses although others have 7.
    EXPECT_FALSE(permits(user, 0, 27, 0707, 2));
    EXPECT_TRUE(permits(user, 0, 0, 0002, 2));
    // Neither owner 0 nor group 0 is the user's, so the last digit decides: 0 here, and in 0776
    // below a 6, which lacks the search bit 1.
    EXPECT_FALSE(permits(user, 0, 0, 0770, 2));
    EXPECT_TRUE(permits(user, 0, 0, 0001, 1));
    EXPECT_FALSE(permits(user, 0, 0, 0776, 1));
}

// A datagram socket bound at path, as chronyd's SOCK refclock makes it.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path)
        : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and one byte is held back, so the path stays terminated even
        // if it is cut to fit.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ =
            fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing the descriptor does not unlink the socket: its file stays at the path.
    ~BoundSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

class ChronySocket : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so the tests of this fixture may
        // count on being root.
        if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
        ASSERT_FALSE(dir_.path().empty());
        // Users other than the owner must be able to search this directory, or the check for
        // "nobody" could be refused here and not at "run", where the test wants it.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
        socketPath_ = dir_.makeDirectory("run") + "/chrony.sock";
        // Binding creates the socket's file, so the directory has to exist first.
        socket_.emplace(socketPath_);
        ASSERT_TRUE(socket_->bound()) << std::strerror(errno);
    }
    TemporaryDirectory dir_;
    std::string socketPath_;
    // Declared after dir_ and so destroyed before it: the socket is closed while the directory
    // object still exists.
    std::optional<BoundSocket> socket_;
};

TEST_F(ChronySocket, RootMayWriteItsOwnSocket) {
    // The mode that bind leaves depends on the umask, so it is set outright.
    ASSERT_EQ(::chmod(socketPath_.c_str(), 0600), 0);
    const Finding finding = checkChronySocket(socketPath_, "root");
    EXPECT_EQ(finding.verdict, Verdict::ok) << finding.detail;
}

// The unit's root has no CAP_DAC_OVERRIDE: a socket of another owner
// without write for others is closed to it, though access() as the
// test's root would say yes.
TEST_F(ChronySocket, ASocketOfAnotherOwnerFails) {
    ASSERT_EQ(::chown(socketPath_.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(socketPath_.c_str(), 0600), 0);
    // Shows that access() does say yes here, so the failure expected below cannot come from a
    // check that merely asks it.
    ASSERT_EQ(::access(socketPath_.c_str(), W_OK), 0);
    const Finding finding = checkChronySocket(socketPath_, "root");
    EXPECT_EQ(finding.verdict, Verdict::fail);
    EXPECT_NE(finding.detail.find("cannot write"), std::string::npos) << finding.detail;
    EXPECT_NE(finding.detail.find("owner 65534"), std::string::npos) << finding.detail;
    EXPECT_FALSE(finding.fix.empty());
}

TEST_F(ChronySocket, ADirectoryTheUserCannotSearchFails) {
    // Anyone may write the socket itself, which leaves the directory as the one thing that can
    // refuse.
    ASSERT_EQ(::chmod(socketPath_.c_str(), 0666), 0);
    const std::string run = dir_.file("run");
    ASSERT_EQ(::chmod(run.c_str(), 0700), 0);
    const Finding finding = checkChronySocket(socketPath_, "nobody");
    EXPECT_EQ(finding.verdict, Verdict::fail);
    EXPECT_NE(finding.detail.find("cannot search " + run), std::string::npos) << finding.detail;
    // With the directory opened and nothing else changed the verdict turns ok, which proves that
    // the directory was the cause.
    ASSERT_EQ(::chmod(run.c_str(), 0755), 0);
    EXPECT_EQ(checkChronySocket(socketPath_, "nobody").verdict, Verdict::ok);
}

TEST_F(ChronySocket, MissingNotASocketOrUnknownUserFails) {
    EXPECT_EQ(checkChronySocket(dir_.file("absent.sock"), "root").verdict, Verdict::fail);
    const std::string plain = dir_.write("plain", "");
    const Finding notSocket = checkChronySocket(plain, "root");
    EXPECT_EQ(notSocket.verdict, Verdict::fail);
    EXPECT_NE(notSocket.detail.find("not a socket"), std::string::npos) << notSocket.detail;
    // The path holds a real socket, so it is the unknown user that must make this fail.
    EXPECT_EQ(checkChronySocket(socketPath_, "no-such-user-here").verdict, Verdict::fail);
    EXPECT_EQ(checkChronySocket("", "root").verdict, Verdict::ok);
}

TEST(SocketTables, FindPtpPortsAndTheEthertype) {
    const std::string udp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode ref pointer drops\n"
        "  1: 00000000:013F 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 "
        "4101 2 0 0\n"
        "  2: 0100007F:0140 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 "
        "4102 2 0 0\n"
        "  3: 00000000:0141 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 "
        "4103 2 0 0\n";
    const std::vector<SocketEntry> udpFound = ptpUdpSockets(udp);
    ASSERT_EQ(udpFound.size(), 2u);
    EXPECT_EQ(udpFound[0].what, "UDP port 319");
    EXPECT_EQ(udpFound[0].inode, 4101u);
    EXPECT_EQ(udpFound[1].what, "UDP port 320");
    // An IPv6 address takes 32 hex digits in place of 8, so the port cannot be read at the column
    // it has in the IPv4 table.
    const std::string udp6 =
        "  sl  local_address                         remote_address                        st "
        "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
        "  5: 00000000000000000000000000000000:013F 00000000000000000000000000000000:0000 07 "
        "00000000:00000000 00:00000000 00000000     0        0 4201 2 0 0\n";
    ASSERT_EQ(ptpUdpSockets(udp6).size(), 1u);
    // The Proto column is hex too: 88f7 is the PTP ethertype. 0003 is a socket for all protocols,
    // as a packet capture opens, and is not reported.
    const std::string packet =
        "sk               RefCnt Type Proto  Iface R Rmem   User   Inode\n"
        "0000000000000000 3      3    88f7   2     1 0      0      4301\n"
        "0000000000000000 3      3    0003   2     1 0      0      4302\n";
    const std::vector<SocketEntry> packetFound = ptpPacketSockets(packet);
    ASSERT_EQ(packetFound.size(), 1u);
    EXPECT_EQ(packetFound[0].inode, 4301u);
}

// Stands in for reading files, so no real configuration is touched; a path it does not know fails
// as an unreadable file would.
bool readFake(const std::string& path, std::string* text) {
    if (path == "/free.conf")
        *text = "[global]\nfree_running 1\n";
    else if (path == "/steering.conf")
        *text = "[global]\nfree_running 0\n[eth0]\nfree_running 1\n";
    else
        return false;
    return true;
}

TEST(Ptp4lFreeRunning, ByCommandLineOrGlobalSection) {
    // The option is accepted with its value as the next argument or, as below, joined by "=".
    EXPECT_TRUE(ptp4lRunsFree({"ptp4l", "-i", "eth0", "--free_running", "1"}, readFake));
    EXPECT_TRUE(ptp4lRunsFree({"ptp4l", "--free_running=1"}, readFake));
    EXPECT_TRUE(ptp4lRunsFree({"ptp4l", "-f", "/free.conf"}, readFake));
    // The 1 in this file stands under [eth0]; the 0 under [global] is what counts.
    EXPECT_FALSE(ptp4lRunsFree({"ptp4l", "-f", "/steering.conf"}, readFake));
    // A configuration that cannot be read proves nothing, so ptp4l is taken to steer the clock.
    EXPECT_FALSE(ptp4lRunsFree({"ptp4l", "-f", "/unreadable.conf"}, readFake));
    EXPECT_FALSE(ptp4lRunsFree({"ptp4l", "-i", "eth0", "--free_running", "0"}, readFake));
}

// A process named phc2sys (a copy of sleep) steers the clock as far as
// the check can tell; it is named with its pid, and gone once it ends.
TEST(ClockSteering, NamesAStewardByItsProcess) {
    TemporaryDirectory dir;
    // The kernel takes a process's comm from the name of the file executed, not from argv[0], so
    // the copy itself must be called phc2sys.
    const std::string fake = dir.file("phc2sys");
    ASSERT_EQ(std::system(("cp /bin/sleep " + fake).c_str()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child does nothing but exec, and leaves by _exit if that fails, so it never runs on into
    // the test's own code. Its 60 seconds of sleep outlast the 10 seconds of polling.
    if (child == 0) {
        ::execl(fake.c_str(), "phc2sys", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The pid keeps a real phc2sys on this machine from passing for the child.
    const std::string named = "phc2sys (pid " + std::to_string(child) + ")";
    Finding finding;
    // The child's comm changes at its exec: poll until it shows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Leaves the loop on success or at the deadline with the last finding kept. The expectations
    // come after the child is killed and reaped, so a failure does not leave it running.
    for (;;) {
        finding = checkClockSteering();
        if (finding.detail.find(named) != std::string::npos) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(finding.verdict, Verdict::fail);
    EXPECT_NE(finding.detail.find(named), std::string::npos) << finding.detail;
    EXPECT_FALSE(finding.fix.empty());
    // Once waitpid has reaped the child its /proc entry is gone. The verdict is not checked, as
    // another steward may be running on this machine.
    EXPECT_EQ(checkClockSteering().detail.find(named), std::string::npos);
}

}  // namespace
