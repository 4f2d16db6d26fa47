// The samples the reference host sends chronyd: their layout as chronyd's
// SOCK driver reads it, the offset's sign, the leap state, and the
// bridge's behaviour when chronyd is not there.
#include "tools/reference_host/chrony_bridge.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "tests/common/other_user.h"
#include "tests/common/temporary_directory.h"

namespace {

using refhost::ChronyBridge;
using refhost::chronySample;
using refhost::ChronySockSample;

// chronyd compares the datagram's size with its own structure's and reads
// the fields at these places (x86-64: a 16-byte timeval, then a double
// and four ints).
TEST(ChronySample, HasTheLayoutChronydReads) {
    const ChronySockSample sample = chronySample(
        1'700'000'000'123'456'000, 1'700'000'000'123'457'789, refhost::chronyLeapDelete);
    unsigned char bytes[sizeof sample];
    std::memcpy(bytes, &sample, sizeof sample);
    ASSERT_EQ(sizeof sample, 40u);
    int64_t seconds, micros;
    double offset;
    int32_t pulse, leap, magic;
    std::memcpy(&seconds, bytes + 0, 8);
    std::memcpy(&micros, bytes + 8, 8);
    std::memcpy(&offset, bytes + 16, 8);
    std::memcpy(&pulse, bytes + 24, 4);
    std::memcpy(&leap, bytes + 28, 4);
    std::memcpy(&magic, bytes + 36, 4);
    EXPECT_EQ(seconds, 1'700'000'000);
    EXPECT_EQ(micros, 123'457);
    EXPECT_DOUBLE_EQ(offset, -1789e-9);
    EXPECT_EQ(pulse, 0);
    EXPECT_EQ(leap, 2);
    EXPECT_EQ(magic, 0x534f434b);
}

// chronyd takes reference time = sample time + offset: a local clock ahead
// of the reference (tkNanos > trNanos) needs a negative offset.
TEST(ChronySample, OffsetIsReferenceMinusLocalTime) {
    const struct {
        int64_t trNanos, tkNanos;
        double offset;
        long seconds, micros;
    } cases[] = {
        {1'000'000'000'000, 1'000'000'500'000, -500e-6, 1000, 500},  // local ahead
        {1'000'000'500'000, 1'000'000'000'000, 500e-6, 1000, 0},     // local behind
        {5'000'000'000, 5'000'000'000, 0.0, 5, 0},
        {-1'500, -1'000, -500e-9, -1, 999'999},  // before the epoch: microseconds stay positive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.trNanos) + " " + std::to_string(c.tkNanos));
        const ChronySockSample sample = chronySample(c.trNanos, c.tkNanos, refhost::chronyLeapNone);
        EXPECT_DOUBLE_EQ(sample.offset, c.offset);
        EXPECT_EQ(sample.tv.tv_sec, c.seconds);
        EXPECT_EQ(sample.tv.tv_usec, c.micros);
        EXPECT_EQ(sample.leap, 0);
    }
}

TEST(ChronySample, LeapStateComesFromTheMetaData) {
    const struct {
        const char* metaData;
        refhost::ChronyLeap leap;
    } cases[] = {
        {"{\"portState\":\"SLAVE\"}", refhost::chronyLeapNone},
        {"{\"leap61\":true}", refhost::chronyLeapInsert},
        {"{\"leap59\":true,\"leap61\":false}", refhost::chronyLeapDelete},
        // As the linuxptp engine writes its time properties.
        {"{\"currentUtcOffset\":37,\"currentUtcOffsetValid\":true,\"leap59\":false,\"leap61\":"
         "true}",
         refhost::chronyLeapInsert},
        {"{\"currentUtcOffset\":37,\"currentUtcOffsetValid\":true,\"leap59\":false,\"leap61\":"
         "false}",
         refhost::chronyLeapNone},
        {"{\"leap61\":1}", refhost::chronyLeapNone},  // not a flag
        {"not json", refhost::chronyLeapNone},
        {"", refhost::chronyLeapNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refhost::leapInMetaData(c.metaData), c.leap) << c.metaData;
}

class ChronySocket {
public:
    explicit ChronySocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_DGRAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~ChronySocket() { close(fd_); }
    bool bound() const { return bound_; }
    // The size of the next datagram, -1 when none came.  The bridge sends
    // on a local datagram socket, so a sample sent is queued here before
    // its send returns: the wait is only slack, and queuedOnly skips it
    // where the check is that nothing was sent.
    ssize_t receive(ChronySockSample* sample, bool queuedOnly = false) {
        char buffer[sizeof *sample + 16];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, queuedOnly ? MSG_DONTWAIT : 0);
        if (n == sizeof *sample) std::memcpy(sample, buffer, sizeof *sample);
        return n;
    }

private:
    int fd_;
    bool bound_ = false;
};

// chronyd absent, then there, then gone again: each sample goes to the
// path afresh, and only the changes of state are logged.
TEST(ChronyBridgeSocket, SendsWholeSamplesAndLogsOnlyChangesOfReach) {
    testsupport::TemporaryDirectory dir;
    const std::string path = dir.file("chrony.sock");
    ChronyBridge bridge;
    bridge.configure(path);
    const ChronySockSample sample =
        chronySample(2'000'000'000, 2'000'001'000, refhost::chronyLeapNone);

    testing::internal::CaptureStdout();
    bridge.send("#1 eth0", sample);
    bridge.send("#1 eth0", sample);
    std::optional<ChronySocket> chronyd;
    chronyd.emplace(path);
    ASSERT_TRUE(chronyd->bound());
    bridge.send("#1 eth0", sample);
    bridge.send("#2 eth1", sample);
    ChronySockSample received{};
    EXPECT_EQ(chronyd->receive(&received), static_cast<ssize_t>(sizeof sample));
    EXPECT_EQ(std::memcmp(&received, &sample, sizeof sample), 0);
    EXPECT_EQ(chronyd->receive(&received), static_cast<ssize_t>(sizeof sample));
    chronyd.reset();
    bridge.send("#2 eth1", sample);
    bridge.send("#2 eth1", sample);
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(bridge.samplesSent(), 2);
    EXPECT_EQ(bridge.samplesLost(), 4);
    auto count = [&log](const std::string& fragment) {
        size_t n = 0;
        for (size_t at = log.find(fragment); at != std::string::npos;
             at = log.find(fragment, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("samples lost: No such file or directory"), 1u) << log;
    EXPECT_EQ(count("samples lost: Connection refused"), 1u) << log;
    EXPECT_EQ(count("samples arrive"), 1u) << log;
    EXPECT_EQ(count("source #1 eth0"), 1u) << log;
    EXPECT_EQ(count("source #2 eth1"), 1u) << log;
}

size_t occurrences(const std::string& text, const std::string& fragment) {
    size_t n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++n;
    return n;
}

TEST(ChronySample, EngineComesFromTheMetaData) {
    EXPECT_EQ(refhost::engineInMetaData(R"({"engine":"linuxptp","portState":"SLAVE"})"),
              "linuxptp");
    EXPECT_EQ(refhost::engineInMetaData(R"({"engine":"simulated"})"), "simulated");
    EXPECT_EQ(refhost::engineInMetaData(R"({"engine":7})"), "");
    EXPECT_EQ(refhost::engineInMetaData(R"({"portState":"SLAVE"})"), "");
    EXPECT_EQ(refhost::engineInMetaData("not json"), "");
}

// The hint that chronyd may be down belongs only to the errors that mean
// it: no socket, or nobody reading it.
TEST(ChronyBridgeSocket, NamesTheTrueCauseOfAFailedSend) {
    const struct {
        int error;
        bool hint;
    } cases[] = {{ENOENT, true},
                 {ECONNREFUSED, true},
                 {EACCES, false},
                 {EAGAIN, false},
                 {ENAMETOOLONG, false}};
    for (const auto& c : cases) {
        const std::string text = refhost::sendFailureText(c.error, "/run/x.sock");
        EXPECT_EQ(text.rfind(std::strerror(c.error), 0), 0u) << text;
        EXPECT_EQ(text.find("chronyd not running?") != std::string::npos, c.hint) << text;
    }
    const std::string denied = refhost::sendFailureText(EACCES, "/run/x.sock");
    EXPECT_NE(denied.find("/run/x.sock"), std::string::npos) << denied;
    EXPECT_NE(denied.find("uid " + std::to_string(geteuid())), std::string::npos) << denied;
}

// Which samples reach chronyd by the engine their instance's metadata
// names, with simulated time refused and allowed.
TEST(ChronyBridgeSocket, SendsOnlyAKnownEnginesTimeUnlessSimulatedIsAllowed) {
    const struct {
        const char* engine;
        bool allowSimulated;
        bool sent;
        const char* logged;  // the one line the refusal logs; "" for none
    } cases[] = {
        {"linuxptp", false, true, ""},
        {"linuxptp", true, true, ""},
        {"simulated", false, false, "samples refused: its engine is \"simulated\""},
        {"simulated", true, true, ""},
        {"", false, false, "samples refused: its metadata names no engine yet"},
        {"", true, false, "samples refused: its metadata names no engine yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + (c.allowSimulated ? " allowed" : ""));
        testsupport::TemporaryDirectory dir;
        const std::string path = dir.file("chrony.sock");
        ChronySocket chronyd(path);
        ASSERT_TRUE(chronyd.bound());
        ChronyBridge bridge;
        bridge.configure(path, c.allowSimulated);
        const ChronySockSample sample =
            chronySample(2'000'000'000, 2'000'001'000, refhost::chronyLeapNone);
        testing::internal::CaptureStdout();
        for (int i = 0; i < 3; ++i) bridge.offer("#1 eth0", c.engine, sample);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bridge.samplesSent(), c.sent ? 3 : 0);
        EXPECT_EQ(bridge.samplesRefused(), c.sent ? 0 : 3);
        EXPECT_EQ(bridge.samplesLost(), 0);
        ChronySockSample received{};
        const ssize_t expected = c.sent ? static_cast<ssize_t>(sizeof sample) : -1;
        EXPECT_EQ(chronyd.receive(&received, !c.sent), expected);
        if (c.logged[0] != '\0') {
            EXPECT_EQ(occurrences(log, c.logged), 1u) << log;
            EXPECT_EQ(occurrences(log, "#1 eth0"), 1u) << log;
            EXPECT_NE(bridge.statusText().find(", refused 3"), std::string::npos)
                << bridge.statusText();
        } else {
            EXPECT_EQ(occurrences(log, "refused"), 0u) << log;
        }
    }
}

// A socket of root's with mode 0755, as chronyd makes it: another user's
// sends fail with EACCES, the log and the status name the path and the
// user, and the same user's sends arrive once the socket is writable.
TEST(ChronyBridgeSocket, APermissionDeniedNamesThePathAndTheUser) {
    const std::string unavailable = daemonfilestest::otherUserUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    testsupport::TemporaryDirectory dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir.file("chrony.sock");
    ChronySocket chronyd(path);
    ASSERT_TRUE(chronyd.bound());
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    const ChronySockSample sample =
        chronySample(2'000'000'000, 2'000'001'000, refhost::chronyLeapNone);
    auto sendTwice = [&](int expectSent, const std::string& expectStatus) {
        return daemonfilestest::asOtherUser([&] {
            ChronyBridge bridge;
            bridge.configure(path);
            bridge.offer("#1 eth0", "linuxptp", sample);
            bridge.offer("#1 eth0", "linuxptp", sample);
            return bridge.samplesSent() == expectSent && bridge.samplesLost() == 2 - expectSent &&
                   bridge.statusText().find(expectStatus) != std::string::npos;
        });
    };
    testing::internal::CaptureStdout();
    const bool denied =
        sendTwice(0, "failed 2 (Permission denied (nobody (uid 65534) may not write " + path);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    const bool allowed = sendTwice(2, "chrony sent 2, failed 0");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(denied) << log;
    EXPECT_TRUE(allowed) << log;
    EXPECT_EQ(occurrences(
                  log, "samples lost: Permission denied (nobody (uid 65534) may not write " + path),
              1u)
        << log;
    EXPECT_EQ(occurrences(log, "chronyd not running?"), 0u) << log;
    ChronySockSample received{};
    EXPECT_EQ(chronyd.receive(&received), static_cast<ssize_t>(sizeof sample));
    EXPECT_EQ(chronyd.receive(&received), static_cast<ssize_t>(sizeof sample));
}

}  // namespace
