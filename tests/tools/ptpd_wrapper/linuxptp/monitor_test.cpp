// ptp4l's slave event monitor: its recorded messages taken apart, the
// offsets computed from them, and the listener that queues them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temporary_directory.h"
#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"
#include "tools/ptpd_wrapper/linuxptp/monitor_listener.h"
#include "tools/ptpd_wrapper/linuxptp/monitor_measurement.h"

namespace {

using namespace ptpd::linuxptp;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Nanoseconds in a second. Times here are signed 64-bit nanoseconds since the epoch: 1798781912 s
// is about 1.8e18, well below the limit of 9.2e18.
constexpr int64_t second = 1'000'000'000;

// The TimeInterval field of the recorded Sync (2^-16 ns, big-endian).
constexpr size_t syncCorrectionAt = 44 + 4 + 10 + 2 + 10;

// Writes all eight bytes, highest first, so a buffer can be reused from case to case. The value is
// made unsigned before the shift, which keeps a negative one's two's complement bits: 1 << 16 sets
// only the sixth byte, to 1, and -1 sets every byte to 0xff.
void setCorrection(std::vector<uint8_t>& bytes, int64_t scaled) {
    for (int i = 0; i < 8; ++i)
        bytes[syncCorrectionAt + i] = static_cast<uint8_t>(uint64_t(scaled) >> (56 - 8 * i));
}

TEST(MonitorRecords, RecordedSyncAndDelayRecordsAreTakenApart) {
    std::vector<uint8_t> sync = linuxptptest::loadFixture("monitor_sync_timing.hex");
    std::vector<MonitorRecord> records = decodeMonitorMessage(sync.data(), sync.size());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, MonitorRecord::Kind::sync);
    EXPECT_EQ(records[0].sequenceId, 63);
    EXPECT_EQ(records[0].source.clock,
              (ClockIdentity{0x02, 0xfd, 0x51, 0xff, 0xfe, 0x1b, 0x23, 0x3d}));
    EXPECT_EQ(records[0].source.port, 1);
    // Remote is the master's sending time and local the slave's receipt, 1543 ns later by these
    // stamps.
    EXPECT_EQ(records[0].remoteNs, 1798781912 * second + 600598716);
    EXPECT_EQ(records[0].localNs, 1798781912 * second + 600600259);
    EXPECT_EQ(records[0].correctionNs, 0);

    std::vector<uint8_t> delay = linuxptptest::loadFixture("monitor_delay_timing.hex");
    records = decodeMonitorMessage(delay.data(), delay.size());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, MonitorRecord::Kind::delay);
    EXPECT_EQ(records[0].sequenceId, 0);
    // The roles turn round for a delay request: the slave sends it, so local is the earlier stamp
    // and the master's receipt is 1102 ns after it.
    EXPECT_EQ(records[0].localNs, 1798781913 * second + 165185491);
    EXPECT_EQ(records[0].remoteNs, 1798781913 * second + 165186593);
}

// ptp4l keeps whole nanoseconds of a correction, the fraction dropped
// toward minus infinity (an arithmetic shift by 16).
TEST(MonitorRecords, CorrectionIsWholeNanosecondsAsPtp4lKeepsThem) {
    // The third case is 500000.5 ns and loses its half. The last is -1/65536 ns, which rounding
    // toward zero would make 0 but the shift makes -1.
    const struct {
        int64_t scaled;
        int64_t ns;
    } cases[] = {
        {0, 0}, {1 << 16, 1}, {(500'000LL << 16) + 0x8000, 500'000}, {-(1LL << 16), -1}, {-1, -1}};
    std::vector<uint8_t> bytes = linuxptptest::loadFixture("monitor_sync_timing.hex");
    for (const auto& c : cases) {
        setCorrection(bytes, c.scaled);
        EXPECT_EQ(decodeMonitorMessage(bytes.data(), bytes.size())[0].correctionNs, c.ns)
            << c.scaled;
    }
}

TEST(MonitorRecords, DamagedMessagesAreRefused) {
    std::vector<uint8_t> sync = linuxptptest::loadFixture("monitor_sync_timing.hex");
    // One byte short of what the header's length field promises.
    std::vector<uint8_t> truncated(sync.begin(), sync.end() - 1);
    std::vector<uint8_t> notSignaling = sync;
    notSignaling[0] = 0x0d;  // a management message
    std::vector<uint8_t> shortTlv = sync;
    // The three edits go together: 44 bytes before the TLV, 4 of type and length and 42 of content
    // make 90, or 0x5a. The lengths therefore agree with each other and with the buffer, and only
    // the record inside is incomplete.
    shortTlv[47] = 0x2a;  // 42 bytes: not a whole record
    shortTlv[3] = 0x5a;
    shortTlv.resize(0x5a);
    for (const auto* bytes : {&truncated, &notSignaling, &shortTlv}) {
        EXPECT_THROW(decodeMonitorMessage(bytes->data(), bytes->size()), MessageFormatError);
    }
}

// Builds a Sync record by hand. Masters differ only in the last byte of the clock identity and
// share port 1, so the number passed in is enough to tell them apart.
MonitorRecord syncFrom(uint8_t master, int64_t t1, int64_t correction, int64_t t2) {
    MonitorRecord record;
    record.source.clock[7] = master;
    record.source.port = 1;
    record.remoteNs = t1;
    record.correctionNs = correction;
    record.localNs = t2;
    return record;
}

// Each step: what the engine learns, and what a Sync then gives.
TEST(MonitorMeasurement, SyncsAreMeasurementsOnlyWithTheirMastersPathDelay) {
    // The steps run on one measurement and each depends on what the earlier ones left behind, so
    // their order matters. The offset is t2 - t1 less correction and path delay, plus the UTC
    // correction: the first delay gives 10000 - 250 - 1500 = 8250 ns. The UTC correction goes in
    // with each Sync and does not carry over to the next step.
    const struct {
        const char* what;
        int delayMaster;  // 0: no delay news at this step; -1: delay not known exactly
        int64_t delayNs;
        uint8_t syncMaster;
        int64_t utcCorrectionNs;
        bool relayed;
        int64_t offsetNs;
    } steps[] = {
        {"UNCALIBRATED, no delay yet", 0, 0, 1, 0, false, 0},
        {"first delay from master 1", 1, 1500, 1, 0, true, 10'000 - 250 - 1500},
        {"a later delay", 1, 1900, 1, 0, true, 10'000 - 250 - 1900},
        {"a Sync of another master", 0, 0, 2, 0, false, 0},
        {"master 1 on the PTP scale, clock UTC", 0, 0, 1, 37 * second, true,
         10'000 - 250 - 1900 + 37 * second},
        {"a delay ptp4l may have replaced already", -1, 0, 1, 0, false, 0},
        {"master 2's delay", 2, 800, 2, 0, true, 10'000 - 250 - 800},
        {"then master 1 again: 2's delay does not apply", 0, 0, 1, 0, false, 0},
    };
    MonitorMeasurement measurement;
    int64_t t1 = 100 * second;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        PortIdentity master;
        master.port = 1;
        if (step.delayMaster > 0) {
            master.clock[7] = static_cast<uint8_t>(step.delayMaster);
            measurement.pathDelay(master, step.delayNs);
        } else if (step.delayMaster < 0) {
            // An unknown delay withdraws the one held, so the Sync of master 1 that follows gives
            // no sample although its delay was known a step before.
            measurement.pathDelay(master, std::nullopt);
        }
        t1 += second;
        // The local stamp is always 10 µs after the remote one, so the expected offsets do not
        // depend on the moving t1.
        const int64_t t2 = t1 + 10'000;
        std::optional<ptpd::OffsetSample> sample =
            measurement.sync(syncFrom(step.syncMaster, t1, 250, t2), step.utcCorrectionNs);
        // Fatal, because the later steps build on this one's state.
        ASSERT_EQ(sample.has_value(), step.relayed);
        if (!sample) continue;
        EXPECT_EQ(sample->tkNanos, t2);
        // tkNanos is the local receipt time untouched, so correction, path delay and UTC
        // correction must all have gone into trNanos.
        EXPECT_EQ(sample->tkNanos - sample->trNanos, step.offsetNs);
    }
}

// A socket in the test's folder standing in for ptp4l's.
class FakePtp4l {
public:
    // The socket is non-blocking so that a full receiver shows up as EAGAIN, which a test can
    // count or retry, instead of holding the test up inside sendto().
    explicit FakePtp4l(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un address = addressOf(path);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }
    ~FakePtp4l() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // The errno of a failed send, or 0.
    int send(const std::string& to, const std::vector<uint8_t>& bytes) {
        // The destination is given anew with each send and this socket is never connected, so one
        // object can address any listener.
        sockaddr_un address = addressOf(to);
        ssize_t sent = ::sendto(fd_, bytes.data(), bytes.size(), 0,
                                reinterpret_cast<sockaddr*>(&address), sizeof address);
        // A datagram goes out whole or not at all, so any other count means the send failed and
        // errno holds the reason.
        return sent == static_cast<ssize_t>(bytes.size()) ? 0 : errno;
    }
    static sockaddr_un addressOf(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Collects records over several take() calls until there are enough or 5 s have passed. It may
// return fewer, or more when the last call brings a batch, so callers check the size themselves.
std::vector<MonitorRecord> takeAtLeast(MonitorListener& listener, size_t count) {
    std::vector<MonitorRecord> all;
    auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (all.size() < count && steady_clock::now() < deadline) {
        for (const MonitorRecord& record : listener.take()) all.push_back(record);
        if (all.size() < count) std::this_thread::sleep_for(milliseconds(2));
    }
    return all;
}

// Bytes 58 and 59 are the sequence id inside the record, after 44 bytes of header and target, 4 of
// TLV head and 10 of source port. It is the one decoding reports, not the header's at byte 30.
std::vector<uint8_t> syncWithSequence(uint16_t sequenceId) {
    std::vector<uint8_t> bytes = linuxptptest::loadFixture("monitor_sync_timing.hex");
    bytes[58] = static_cast<uint8_t>(sequenceId >> 8);
    bytes[59] = static_cast<uint8_t>(sequenceId);
    return bytes;
}

TEST(MonitorListener, SocketIsThisUsersAloneAndGoesWithTheListener) {
    testsupport::TemporaryDirectory dir;
    const std::string path = dir.file("monitor");
    {
        MonitorListener listener(path, dir.file("ptp4l.sock"));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        // The mask leaves the permission bits alone, and 0600 lets nobody but the owner write to
        // the socket.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file outlived the listener";
}

// Only looks: nothing is read, so the same datagram or signal can be checked again. A time-out and
// a failed poll() both count as not readable, and a wait of 0 asks about this instant.
bool readable(int fd, milliseconds wait) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(wait.count())) == 1;
}

// The engine takes nothing for a while (a management request waits for
// ptp4l): the listener's thread stands in and goes on reading, so ptp4l's
// sends find the socket full only until it does, and the records come out
// in order.  Connected to ptp4l, the listener takes nothing from anyone
// else.
TEST(MonitorListener, ReadsWhileTheEngineIsHeldUpAndTakesOnlyPtp4lsRecords) {
    testsupport::TemporaryDirectory dir;
    FakePtp4l ptp4l(dir.file("ptp4l.sock"));
    FakePtp4l stranger(dir.file("stranger.sock"));
    MonitorListener listener(dir.file("monitor"), dir.file("ptp4l.sock"));

    // Before the listener is connected the kernel lets any sender through, so the send succeeds
    // and the listener itself has to turn the record away by its sender's address.
    EXPECT_EQ(stranger.send(listener.path(), syncWithSequence(1)), 0);
    auto deadline = steady_clock::now() + std::chrono::seconds(5);
    // The refusal happens on the listener's thread, since this test never calls take() here, so
    // the count has to be waited for.
    while (listener.refused() == 0 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(2));
    EXPECT_EQ(listener.refused(), 1u) << "another sender's record was taken";

    std::string whyNot;
    ASSERT_TRUE(listener.connectToPtp4l(whyNot)) << whyNot;
    // A connected Unix datagram socket accepts only its peer, so now the send itself fails and the
    // listener has nothing left to refuse.
    EXPECT_NE(stranger.send(listener.path(), syncWithSequence(2)), 0)
        << "the kernel let another sender in";

    // Far beyond the kernel's datagram queue, sent without a pause.
    constexpr int count = 2000;
    // Time spent in sends and their retries, summed over the burst. It tells a thread that kept
    // draining the socket from one that left the sender stuck.
    steady_clock::duration blocked{};
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> record = syncWithSequence(static_cast<uint16_t>(i));
        int error = 0;
        // A full socket would say EAGAIN: ptp4l's blocking send would wait.
        const auto began = steady_clock::now();
        // Only a full socket is retried. Any other error leaves the loop and fails the assertion
        // below.
        while ((error = ptp4l.send(listener.path(), record)) == EAGAIN)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        blocked += steady_clock::now() - began;
        ASSERT_EQ(error, 0) << std::strerror(error);
    }
    std::vector<MonitorRecord> records = takeAtLeast(listener, count);
    ASSERT_EQ(records.size(), static_cast<size_t>(count));
    // The sequence ids were sent as 0 to 1999, so comparing each with its index finds a loss, a
    // repeat or a swap.
    for (int i = 0; i < count; ++i) ASSERT_EQ(records[i].sequenceId, i);
    // Nothing was taken during the burst, so the listener's default queue had to have room for all
    // 2000.
    EXPECT_EQ(listener.dropped(), 0u);
    const double blockedSeconds = std::chrono::duration<double>(blocked).count();
    std::printf("%d records sent at full speed: sends waited %.3f s in all\n", count,
                blockedSeconds);
    // The thread looks every 50 ms; a thread that never stood in would have
    // left the sender waiting until takeAtLeast.
    EXPECT_LT(blockedSeconds, 2.0) << "the listener's thread did not keep up";
}

// While the engine waits on the socket itself, the thread leaves the
// records to it; once the engine is neither waiting nor reading, the
// thread queues them and says so on queuedDescriptor().
TEST(MonitorListener, TheThreadStandsInOnlyForAnEngineHeldUp) {
    testsupport::TemporaryDirectory dir;
    FakePtp4l ptp4l(dir.file("ptp4l.sock"));
    MonitorListener listener(dir.file("monitor"), dir.file("ptp4l.sock"));
    std::string whyNot;
    ASSERT_TRUE(listener.connectToPtp4l(whyNot)) << whyNot;

    // Said before the send, so that the thread already knows to keep off when the record arrives.
    listener.engineWaits();
    ASSERT_EQ(ptp4l.send(listener.path(), syncWithSequence(7)), 0);
    EXPECT_TRUE(readable(listener.socketDescriptor(), milliseconds(1000)));
    // Watches for four of the thread's check periods, long enough for a thread that ignored
    // engineWaits() to have queued the record.
    EXPECT_FALSE(readable(listener.queuedDescriptor(), 4 * MonitorListener::standInCheck))
        << "the thread read while the engine waited on the socket";

    // From here the engine neither waits nor reads, which is what makes the thread step in. The
    // record is still in the socket, as this test has only polled it.
    listener.engineWoke();
    EXPECT_TRUE(readable(listener.queuedDescriptor(), milliseconds(5000)))
        << "the thread did not stand in for an engine held up";
    // The thread moved the record from socket to queue, so an engine polling both descriptors does
    // not see it twice.
    EXPECT_FALSE(readable(listener.socketDescriptor(), milliseconds(0)));
    std::vector<MonitorRecord> records = listener.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].sequenceId, 7);
    // The signal has to fall with the queue, or an engine polling the descriptor would wake again
    // and again with nothing to take.
    EXPECT_FALSE(readable(listener.queuedDescriptor(), milliseconds(0)))
        << "take() left the signal set";
}

TEST(MonitorListener, WhatDoesNotFitTheQueueIsCounted) {
    testsupport::TemporaryDirectory dir;
    FakePtp4l ptp4l(dir.file("ptp4l.sock"));
    // The last argument limits the queue to 4 records, so two of the six sent below cannot be
    // kept.
    MonitorListener listener(dir.file("monitor"), dir.file("ptp4l.sock"), 4);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(ptp4l.send(listener.path(), syncWithSequence(static_cast<uint16_t>(i))), 0);
    auto deadline = steady_clock::now() + std::chrono::seconds(5);
    // The count reaches 2 only when the thread has read all six, so the take() that follows sees
    // the queue in its final state. Taking earlier would free room and spoil the count.
    while (listener.dropped() < 2 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(2));
    EXPECT_EQ(listener.dropped(), 2u);
    std::vector<MonitorRecord> records = listener.take();
    ASSERT_EQ(records.size(), 4u) << "the queue keeps the oldest records";
    EXPECT_EQ(records.front().sequenceId, 0);
    // Ids 0 to 3 remain: a full queue turns away the newcomers, 4 and 5, and does not push out
    // what it already holds.
    EXPECT_EQ(records.back().sequenceId, 3);
}

}  // namespace
