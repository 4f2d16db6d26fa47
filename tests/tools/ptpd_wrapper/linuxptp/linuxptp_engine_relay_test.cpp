// The linuxptp engine's relay without a network: a stand-in for ptp4l's
// management socket answers with recorded replies and sends recorded slave
// event monitor records (and "tail -f" stands in for the ptp4l process), so
// what the engine reports for which records and answers can be checked
// exactly, without root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "tests/common/temporary_directory.h"
#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"
#include "tests/tools/ptpd_wrapper/linuxptp/recording_sink.h"
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"
#include "tools/ptpd_wrapper/linuxptp/management_message.h"

namespace {

using namespace ptpd::linuxptp;
using namespace std::chrono;
using linuxptptest::loadFixture;
using Datagram = std::vector<uint8_t>;

constexpr size_t tlvDataOffset = 54;

// Now on the system clock: the stand-in's Syncs are stamped from here on,
// so that the engine takes them as fresh measurements.
int64_t systemNowNs() {
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

void putBigEndian(Datagram& bytes, size_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

// Answers GETs with the recorded replies of a slave, with a port state and a
// path delay the test sets; refuses event subscriptions as NOT_SUPPORTED,
// or takes them and sends port-state notifications numbered as ptp4l
// numbers them (0, 1, 2, ...).
// Sends the monitor records the test asks for, from its own socket as
// ptp4l does.
class RecordedPtp4l {
public:
    RecordedPtp4l(const std::string& path, const std::string& monitorPath)
        : monitorPath_(monitorPath) {
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval slice{0, 50000};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
        server_ = std::thread([this] { serve(); });
    }
    ~RecordedPtp4l() {
        done_ = true;
        server_.join();
        ::close(socket_);
    }

    std::atomic<uint8_t> portState{9};
    // What CURRENT_DATA_SET carries; the recorded reply's own value is 2471 ns.
    std::atomic<int64_t> meanPathDelayNs{2471};
    // How long a CURRENT_DATA_SET answer takes: a ptp4l busy elsewhere.
    std::atomic<int> currentDataSetAnswerMs{0};
    std::atomic<bool> grandmasterPresent{true};
    std::atomic<bool> acceptsSubscriptions{false};
    // The ingress of Sync 0; Sync n comes n seconds later.
    const int64_t ingressBaseNs = systemNowNs();

    int uncertainSets() const { return uncertainSets_; }
    int lastUncertainValue() const { return lastUncertainValue_; }
    int subscribeAttempts() const { return subscribeAttempts_; }
    int currentDataSetRequests() const { return currentDataSetRequests_; }
    int portDataSetRequests() const { return portDataSetRequests_; }
    bool subscribed() {
        std::lock_guard<std::mutex> lock(subscriberMutex_);
        return subscriberLength_ != 0;
    }

    // PORT_DATA_SET with the port state now, to the subscriber.
    void notifyPortState() {
        Datagram event = loadFixture("port_data_set.hex");
        event[tlvDataOffset + 10] = portState;
        putBigEndian(event, 30, notifications_++, 2);
        std::lock_guard<std::mutex> lock(subscriberMutex_);
        EXPECT_EQ(::sendto(socket_, event.data(), event.size(), 0,
                           reinterpret_cast<sockaddr*>(&subscriber_), subscriberLength_),
                  static_cast<ssize_t>(event.size()))
            << std::strerror(errno);
    }

    // The record of Sync n (its ingress n seconds after Sync 0's) that
    // ptp4l measures as masterOffsetNs with the path delay it holds now.
    void sendSync(int sync, int64_t masterOffsetNs) {
        Datagram record = loadFixture("monitor_sync_timing.hex");
        const int64_t t2 = ingressBaseNs + sync * 1'000'000'000LL;
        const int64_t correction = 250;
        putSequenceId(record, sync);
        putTimestamp(record, syncOriginAt, t2 - masterOffsetNs - meanPathDelayNs - correction);
        putBigEndian(record, syncCorrectionAt, static_cast<uint64_t>(correction << 16), 8);
        putTimestamp(record, syncIngressAt, t2);
        sendRecord(record);
    }
    // A Delay_Resp taken: ptp4l's path delay is meanPathDelayNs from now on.
    void sendDelay(int sequenceId) {
        Datagram record = loadFixture("monitor_delay_timing.hex");
        putSequenceId(record, sequenceId);
        sendRecord(record);
    }

private:
    void serve() {
        while (!done_) {
            Datagram buffer(1500);
            sockaddr_un from{};
            socklen_t fromLength = sizeof from;
            ssize_t got = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got <= 0) continue;
            buffer.resize(static_cast<size_t>(got));
            const ManagementReply request = decodeManagementReply(buffer.data(), buffer.size());
            if (request.id == managementId::subscribeEventsNp && acceptsSubscriptions) {
                std::lock_guard<std::mutex> lock(subscriberMutex_);
                subscriber_ = from;
                subscriberLength_ = fromLength;
            }
            Datagram reply = answer(buffer, request);
            ::sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     fromLength);
        }
    }

    Datagram answer(const Datagram& raw, const ManagementReply& request) {
        Datagram reply;
        switch (request.id) {
        case managementId::nullManagement:
            // The request itself, turned into its response.
            reply = raw;
            reply[46] = static_cast<uint8_t>(ManagementAction::response);
            break;
        case managementId::portDataSet:
            ++portDataSetRequests_;
            reply = loadFixture("port_data_set.hex");
            reply[tlvDataOffset + 10] = portState;
            break;
        case managementId::parentDataSet:
            reply = loadFixture("parent_data_set.hex");
            break;
        case managementId::defaultDataSet:
            reply = loadFixture("default_data_set.hex");
            break;
        case managementId::currentDataSet:
            std::this_thread::sleep_for(milliseconds(currentDataSetAnswerMs.load()));
            ++currentDataSetRequests_;
            reply = loadFixture("current_data_set.hex");
            putBigEndian(reply, tlvDataOffset + 10, static_cast<uint64_t>(meanPathDelayNs * 65536),
                         8);
            break;
        case managementId::synchronizationUncertainNp:
            ++uncertainSets_;
            lastUncertainValue_ = request.data.empty() ? -1 : request.data[0];
            reply = loadFixture("synchronization_uncertain_np.hex");
            break;
        case managementId::subscribeEventsNp:
            ++subscribeAttempts_;
            reply = acceptsSubscriptions ? loadFixture("subscribe_events_np.hex")
                                         : errorReply(managementError::notSupported, request.id);
            break;
        default:
            reply = errorReply(managementError::noSuchId, request.id);
        }
        putBigEndian(reply, 30, request.sequenceId, 2);
        return reply;
    }

    // Offsets in a monitor message: the record follows the TLV's type,
    // length and source port identity.
    static constexpr size_t recordAt = 44 + 4 + 10;
    static constexpr size_t syncOriginAt = recordAt + 2;
    static constexpr size_t syncCorrectionAt = syncOriginAt + 10;
    static constexpr size_t syncIngressAt = syncCorrectionAt + 8 + 4;

    static void putSequenceId(Datagram& record, int sequenceId) {
        putBigEndian(record, recordAt, static_cast<uint16_t>(sequenceId), 2);
    }
    static void putTimestamp(Datagram& record, size_t at, int64_t ns) {
        putBigEndian(record, at, static_cast<uint64_t>(ns / 1'000'000'000), 6);
        putBigEndian(record, at + 6, static_cast<uint64_t>(ns % 1'000'000'000), 4);
    }
    void sendRecord(const Datagram& record) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, monitorPath_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::sendto(socket_, record.data(), record.size(), 0,
                           reinterpret_cast<sockaddr*>(&address), sizeof address),
                  static_cast<ssize_t>(record.size()))
            << std::strerror(errno);
    }

    static Datagram errorReply(uint16_t errorId, uint16_t id) {
        Datagram reply = loadFixture("error_no_such_id.hex");
        putBigEndian(reply, 52, errorId, 2);
        putBigEndian(reply, 54, id, 2);
        return reply;
    }

    std::string monitorPath_;
    int socket_ = -1;
    std::atomic<bool> done_{false};
    std::thread server_;
    std::atomic<int> uncertainSets_{0};
    std::atomic<int> lastUncertainValue_{-1};
    std::atomic<int> subscribeAttempts_{0};
    std::atomic<int> currentDataSetRequests_{0};
    std::atomic<int> portDataSetRequests_{0};
    std::atomic<uint16_t> notifications_{0};
    std::mutex subscriberMutex_;
    sockaddr_un subscriber_{};
    socklen_t subscriberLength_ = 0;
};

// Standard error captured for one test, released also when an assertion
// ends the test early (gtest allows one capture at a time).
class CapturedStderr {
public:
    CapturedStderr() { testing::internal::CaptureStderr(); }
    ~CapturedStderr() { text(); }
    std::string text() {
        if (!taken_) {
            text_ = testing::internal::GetCapturedStderr();
            taken_ = true;
        }
        return text_;
    }

private:
    bool taken_ = false;
    std::string text_;
};

// The engine on a thread of its own, stopped and joined when the object goes
// (also when an assertion ends the test early).
class EngineRun {
public:
    EngineRun(const ptpd::CommandLine& commandLine, const ptpd::DaemonConfig& config)
        : engine_(commandLine, config), thread_([this] { result_ = engine_.run(sink, stop_); }) {}
    ~EngineRun() { finish(); }
    // Stops the engine and returns its result.
    int finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return result_;
    }
    linuxptptest::RecordingSink sink;

private:
    ptpd::linuxptp::LinuxPtpEngine engine_;
    std::atomic<bool> stop_{false};
    std::atomic<int> result_{-1};
    std::thread thread_;
};

class LinuxPtpEngineRelay : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(directory_.path().empty());
        dir_ = directory_.path();
        config_.engine = ptpd::EngineKind::linuxptp;
        config_.runDirectory = dir_;
        // "tail -f <configuration>" runs until it is stopped, as ptp4l would.
        config_.ptp4lPath = "tail";
        // The stand-in's Syncs never reach a wire: the engine runs on an
        // interface that does not exist.
        commandLine_ = {{"instID", "relay"},
                        {"rpcServerInst", "5"},
                        {"interface", "nosuchif0"},
                        {"logSyncInterval", "-2"}};
        // Without a statusFile the key is the interface and the instID.
        socketPath_ = dir_ + "/ptp4l-nosuchif0_relay-" + std::to_string(getpid()) + ".sock";
        monitorPath_ = dir_ + "/ptp4l-nosuchif0_relay-" + std::to_string(getpid()) + ".monitor";
    }
    testsupport::TemporaryDirectory directory_;

    // Waits until condition holds; false after bound.
    template <typename Condition>
    static bool eventually(Condition condition, milliseconds bound = milliseconds(5000)) {
        auto deadline = steady_clock::now() + bound;
        while (!condition()) {
            if (steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }

    std::string dir_;
    std::string socketPath_;
    std::string monitorPath_;
    ptpd::DaemonConfig config_;
    ptpd::CommandLine commandLine_;
};

// ptp4l numbers its notifications: each one, not only the first, brings
// the port's data sets at once (between the reads of every second).
TEST_F(LinuxPtpEngineRelay, EveryPortStateNotificationBringsAStateReadAtOnce) {
    RecordedPtp4l ptp4l(socketPath_, monitorPath_);
    ptp4l.acceptsSubscriptions = true;
    EngineRun run(commandLine_, config_);
    ASSERT_TRUE(eventually([&] { return ptp4l.subscribed(); }));
    ASSERT_TRUE(eventually([&] { return run.sink.qualities().size() == 1; }));
    for (int n = 0; n < 4; ++n) {
        ptp4l.portState = n % 2 == 0 ? 4 : 9;  // LISTENING, SLAVE
        const int reads = ptp4l.portDataSetRequests();
        ptp4l.notifyPortState();
        EXPECT_TRUE(
            eventually([&] { return ptp4l.portDataSetRequests() > reads; }, milliseconds(400)))
            << "notification " << n << " brought no read";
    }
    // The last read's quality follows it, after the read's other requests.
    EXPECT_TRUE(eventually([&] {
        const auto qualities = run.sink.qualities();
        return !qualities.empty() && qualities.back().value.portState == ptpd::PortState::slave;
    })) << "the last notification's SLAVE never reached the quality";
}

TEST_F(LinuxPtpEngineRelay, RelaysEachMeasurementOnceAndNoPlaceholder) {
    RecordedPtp4l ptp4l(socketPath_, monitorPath_);
    // ptp4l before its first delay response: UNCALIBRATED Syncs without a
    // path delay, which are no measurements.
    ptp4l.meanPathDelayNs = 0;
    CapturedStderr captured;
    EngineRun run(commandLine_, config_);
    linuxptptest::RecordingSink& sink = run.sink;

    ASSERT_TRUE(eventually([&] { return sink.qualities().size() == 1; }));
    EXPECT_EQ(ptp4l.uncertainSets(), 1);
    EXPECT_EQ(ptp4l.lastUncertainValue(), 0);
    for (int sync = 1; sync <= 3; ++sync) ptp4l.sendSync(sync, 0);
    // The path delay comes with the first delay record: the engine asks
    // ptp4l for it then.
    ptp4l.meanPathDelayNs = 2471;
    const int currentReads = ptp4l.currentDataSetRequests();
    ptp4l.sendDelay(0);
    ASSERT_TRUE(eventually([&] { return ptp4l.currentDataSetRequests() > currentReads; }));
    // From here every Sync is a measurement.
    for (int sync = 4; sync <= 8; ++sync) ptp4l.sendSync(sync, -500'000 - sync);
    ASSERT_TRUE(eventually([&] { return sink.offsets().size() >= 5; }));
    auto offsets = sink.offsets();
    ASSERT_EQ(offsets.size(), 5u) << "a placeholder was relayed";
    for (size_t i = 0; i < offsets.size(); ++i) {
        int sync = 4 + static_cast<int>(i);
        EXPECT_EQ(offsets[i].value.tkNanos, ptp4l.ingressBaseNs + sync * 1'000'000'000LL);
        EXPECT_EQ(offsets[i].value.tkNanos - offsets[i].value.trNanos, -500'000 - sync);
    }
    // The state reads go on: LOCKED is settled only after one.
    const int readsAfter = ptp4l.currentDataSetRequests();
    ASSERT_TRUE(eventually([&] { return ptp4l.currentDataSetRequests() >= readsAfter + 2; }));
    // FREERUN until the first measurement, LOCKED from it on, and nothing
    // more however often ptp4l is polled.
    ASSERT_EQ(sink.qualities().size(), 2u) << "quality unchanged over many polls";
    EXPECT_EQ(sink.qualities()[0].value.portState, ptpd::PortState::slave);
    EXPECT_EQ(
        sink.qualities()[0].value.reason.rfind("FREERUN: no measurement yet, ptp4l port SLAVE", 0),
        0u)
        << sink.qualities()[0].value.reason;
    EXPECT_EQ(sink.qualities()[0].value.instanceClockAccuracy, 0x00);
    EXPECT_EQ(sink.qualities()[1].value.reason.rfind("LOCKED: ptp4l port SLAVE, grandmaster ", 0),
              0u)
        << sink.qualities()[1].value.reason;
    // The grandmaster's 250 ns and the 2471 ns path delay: 10 us (0x25).
    EXPECT_EQ(sink.qualities()[1].value.instanceClockAccuracy, 0x25);
    // While LOCKED the accuracy only steps up: a shorter path delay read
    // later changes nothing, a longer one makes it worse at once.
    auto dataSetsReadAgain = [&] {
        const int reads = ptp4l.currentDataSetRequests();
        return eventually([&] { return ptp4l.currentDataSetRequests() >= reads + 2; });
    };
    ptp4l.meanPathDelayNs = 100;
    ASSERT_TRUE(dataSetsReadAgain());
    EXPECT_EQ(sink.qualities().size(), 2u) << "a shorter path delay lowered the LOCKED accuracy";
    ptp4l.meanPathDelayNs = 30'000;
    ASSERT_TRUE(eventually([&] { return sink.qualities().size() == 3; }));
    EXPECT_EQ(sink.qualities()[2].value.instanceClockAccuracy, 0x27);  // 30.25 us: 100 us
    EXPECT_EQ(sink.qualities()[2].value.reason.rfind("LOCKED: ", 0), 0u);

    int result = run.finish();
    std::string errors = captured.text();
    EXPECT_EQ(result, 0) << errors;
    // Refused once, the subscription is not asked for again: polling only.
    EXPECT_EQ(ptp4l.subscribeAttempts(), 1);
    EXPECT_NE(errors.find("port-state events unavailable, polling only: ptp4l refused "
                          "SUBSCRIBE_EVENTS_NP: NOT_SUPPORTED"),
              std::string::npos)
        << errors;
}

// The sampling follows ptp4l, not the instance's logSyncInterval: many
// Syncs in a second all reach the sink, none twice.
TEST_F(LinuxPtpEngineRelay, SamplesFollowThePtp4lNotTheInstancesSyncInterval) {
    commandLine_["logSyncInterval"] = "3";  // one Sync in 8 s, were it believed
    RecordedPtp4l ptp4l(socketPath_, monitorPath_);
    CapturedStderr captured;
    EngineRun run(commandLine_, config_);
    linuxptptest::RecordingSink& sink = run.sink;
    ASSERT_TRUE(eventually([&] { return sink.qualities().size() == 1; }));
    // Ten Syncs a second for two seconds: the instance's interval would
    // have the engine look once in four seconds.
    constexpr int syncs = 20;
    ptp4l.sendDelay(0);
    for (int sync = 1; sync <= syncs; ++sync) {
        ptp4l.sendSync(sync, -1000 - sync);
        std::this_thread::sleep_for(milliseconds(100));
    }
    // Pushed, not polled: every Sync arrives, however late the engine runs.
    ASSERT_TRUE(eventually([&] { return sink.offsets().size() >= static_cast<size_t>(syncs); }));
    std::this_thread::sleep_for(milliseconds(100));
    auto offsets = sink.offsets();
    std::set<int64_t> distinct;
    for (const auto& sample : offsets) distinct.insert(sample.value.tkNanos);
    EXPECT_EQ(distinct.size(), offsets.size()) << "a Sync relayed twice";
    EXPECT_EQ(offsets.size(), static_cast<size_t>(syncs)) << "Syncs were skipped or added";
    int result = run.finish();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(captured.text().find("dropped"), std::string::npos) << captured.text();
}

TEST_F(LinuxPtpEngineRelay, LossOfTheGrandmasterShowsInQualityAndMetaData) {
    RecordedPtp4l ptp4l(socketPath_, monitorPath_);
    CapturedStderr captured;
    EngineRun run(commandLine_, config_);
    linuxptptest::RecordingSink& sink = run.sink;
    ASSERT_TRUE(eventually([&] { return sink.qualities().size() == 1; }));
    ptp4l.sendDelay(0);
    ptp4l.sendSync(1, -400);
    ASSERT_TRUE(eventually([&] { return !sink.offsets().empty(); }));
    EXPECT_EQ(sink.offsets().size(), 1u) << "one Sync, one sample";
    // The metadata gives the path delay once a sample was relayed, never
    // the sample itself.
    ASSERT_TRUE(eventually([&] {
        return sink.metaData().back().value.find("\"meanPathDelayNs\":") != std::string::npos;
    }));
    EXPECT_EQ(sink.metaData().back().value.find("\"offsetFromMasterNs\""), std::string::npos)
        << sink.metaData().back().value;

    ASSERT_TRUE(eventually([&] { return sink.qualities().size() == 2; }));
    EXPECT_EQ(sink.qualities()[1].value.reason.rfind("LOCKED: ", 0), 0u)
        << sink.qualities()[1].value.reason;
    ptp4l.portState = 4;
    ptp4l.grandmasterPresent = false;
    ASSERT_TRUE(eventually([&] { return sink.qualities().size() == 3; }));
    ptpd::QualityReport listening = sink.qualities()[2].value;
    EXPECT_EQ(listening.portState, ptpd::PortState::listening);
    EXPECT_EQ(listening.reason.rfind("HOLDOVER: no measurement for ", 0), 0u) << listening.reason;
    EXPECT_NE(
        listening.reason.find(
            "(grandmaster lost), ptp4l port LISTENING, grandmaster aabbcc.fffe.000001 lost at "),
        std::string::npos)
        << listening.reason;
    EXPECT_GT(listening.instanceClockAccuracy, sink.qualities()[1].value.instanceClockAccuracy);
    // The engine sends the quality before the metadata of the same change.
    std::string metaData;
    EXPECT_TRUE(eventually([&] {
        metaData = sink.metaData().back().value;
        return metaData.find("\"portState\":\"LISTENING\"") != std::string::npos;
    })) << metaData;
    EXPECT_NE(metaData.find("\"grandmasterLost\":true"), std::string::npos) << metaData;
    EXPECT_NE(metaData.find("\"lastGrandmaster\":{\"identity\":\"aabbcc.fffe.000001\""),
              std::string::npos)
        << metaData;
    EXPECT_EQ(metaData.find("\"grandmasterIdentity\""), std::string::npos) << metaData;
    EXPECT_EQ(metaData.find("\"offsetFromMasterNs\""), std::string::npos) << metaData;
    EXPECT_NE(metaData.find("\"clockState\":\"HOLDOVER\""), std::string::npos) << metaData;
    EXPECT_NE(metaData.find("\"reason\":\"" + listening.reason + "\""), std::string::npos)
        << metaData;
    EXPECT_NE(metaData.find("\"staleSamplesDropped\":0"), std::string::npos) << metaData;
    int result = run.finish();
    EXPECT_EQ(result, 0);
}

// ptp4l takes a second Delay_Resp while the engine waits for the path
// delay after the first: the value read may be the second one's, so the
// Sync between them is not relayed but counted and said, and the Sync
// after the second is relayed with its exact offset.
TEST_F(LinuxPtpEngineRelay, ASyncWhosePathDelayMayHaveBeenReplacedIsCountedNotRelayed) {
    RecordedPtp4l ptp4l(socketPath_, monitorPath_);
    CapturedStderr captured;
    EngineRun run(commandLine_, config_);
    linuxptptest::RecordingSink& sink = run.sink;
    ASSERT_TRUE(eventually([&] { return sink.qualities().size() == 1; }));
    ptp4l.currentDataSetAnswerMs = 300;
    ptp4l.sendDelay(0);
    ptp4l.sendSync(1, -100);
    std::this_thread::sleep_for(milliseconds(100));  // the engine waits for its answer
    ptp4l.sendDelay(1);
    ptp4l.sendSync(2, -200);
    ASSERT_TRUE(eventually([&] { return !sink.offsets().empty(); }));
    ASSERT_TRUE(eventually([&] {
        return sink.metaData().back().value.find("\"monitorRecordsDropped\":1") !=
               std::string::npos;
    })) << sink.metaData().back().value;
    std::vector<linuxptptest::Timed<ptpd::OffsetSample>> offsets = sink.offsets();
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(offsets[0].value.tkNanos, ptp4l.ingressBaseNs + 2 * 1'000'000'000LL);
    EXPECT_EQ(offsets[0].value.tkNanos - offsets[0].value.trNanos, -200);
    EXPECT_EQ(run.finish(), 0);
    EXPECT_NE(captured.text().find(
                  "slave event monitor: 1 record(s) dropped so far (0 beyond the queue, 1 Sync(s) "
                  "without an exact path delay), 0 datagram(s) refused"),
              std::string::npos)
        << captured.text();
}

}  // namespace
