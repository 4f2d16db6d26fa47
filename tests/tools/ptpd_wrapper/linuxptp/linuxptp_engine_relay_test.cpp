// The linuxptp engine's relay without a network: a stand-in for ptp4l's
// management socket answers with recorded replies (and "tail -f" stands in
// for the ptp4l process), so what the engine reports for which answers can
// be checked exactly, without root.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"
#include "tests/tools/ptpd_wrapper/linuxptp/recording_sink.h"
#include "tests/common/temporary_directory.h"
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"
#include "tools/ptpd_wrapper/linuxptp/management_message.h"

namespace {

using namespace ptpd::linuxptp;
using namespace std::chrono;
using linuxptptest::loadFixture;
using Datagram = std::vector<uint8_t>;

constexpr size_t tlvDataOffset = 54;
constexpr int64_t recordedIngress = 0x18f39d165d03fb5fLL;

void putBigEndian(Datagram& bytes, size_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

// Answers GETs with the recorded replies of a slave, with a port state and a
// Sync count the test sets; refuses event subscriptions as NOT_SUPPORTED.
class RecordedPtp4l {
public:
    explicit RecordedPtp4l(const std::string& path) {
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
    std::atomic<int> syncs{0};

    int uncertainSets() const { return uncertainSets_; }
    int lastUncertainValue() const { return lastUncertainValue_; }
    int subscribeAttempts() const { return subscribeAttempts_; }
    int timeStatusRequests() const { return timeStatusRequests_; }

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
            Datagram reply = answer(buffer, decodeManagementReply(buffer.data(), buffer.size()));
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
            reply = loadFixture("port_data_set.hex");
            reply[tlvDataOffset + 10] = portState;
            break;
        case managementId::parentDataSet: reply = loadFixture("parent_data_set.hex"); break;
        case managementId::defaultDataSet: reply = loadFixture("default_data_set.hex"); break;
        case managementId::currentDataSet: reply = loadFixture("current_data_set.hex"); break;
        case managementId::timeStatusNp:
            ++timeStatusRequests_;
            reply = loadFixture("time_status_np.hex");
            putBigEndian(reply, tlvDataOffset + 8,
                         static_cast<uint64_t>(recordedIngress + syncs * 1'000'000'000LL), 8);
            break;
        case managementId::synchronizationUncertainNp:
            ++uncertainSets_;
            lastUncertainValue_ = request.data.empty() ? -1 : request.data[0];
            reply = loadFixture("synchronization_uncertain_np.hex");
            break;
        case managementId::subscribeEventsNp:
            ++subscribeAttempts_;
            reply = errorReply(managementError::notSupported, request.id);
            break;
        default: reply = errorReply(managementError::noSuchId, request.id);
        }
        putBigEndian(reply, 30, request.sequenceId, 2);
        return reply;
    }

    static Datagram errorReply(uint16_t errorId, uint16_t id) {
        Datagram reply = loadFixture("error_no_such_id.hex");
        putBigEndian(reply, 52, errorId, 2);
        putBigEndian(reply, 54, id, 2);
        return reply;
    }

    int socket_ = -1;
    std::atomic<bool> done_{false};
    std::thread server_;
    std::atomic<int> uncertainSets_{0};
    std::atomic<int> lastUncertainValue_{-1};
    std::atomic<int> subscribeAttempts_{0};
    std::atomic<int> timeStatusRequests_{0};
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
        commandLine_ = {{"instID", "relay"},
                        {"rpcServerInst", "5"},
                        {"interface", "eth0"},
                        {"logSyncInterval", "-2"}};
        socketPath_ = dir_ + "/ptp4l-eth0-5-" + std::to_string(getpid()) + ".sock";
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
    ptpd::DaemonConfig config_;
    ptpd::CommandLine commandLine_;
};

TEST_F(LinuxPtpEngineRelay, ReportsChangesOnlyAndOneSamplePerSync) {
    RecordedPtp4l ptp4l(socketPath_);
    linuxptptest::RecordingSink sink;
    std::atomic<bool> stop{false};
    ptpd::linuxptp::LinuxPtpEngine engine(commandLine_, config_);
    testing::internal::CaptureStderr();
    std::atomic<int> result{-1};
    std::thread runner([&] { result = engine.run(sink, stop); });

    ASSERT_TRUE(eventually([&] { return sink.offsets().size() == 1; }));
    EXPECT_EQ(ptp4l.uncertainSets(), 1);
    EXPECT_EQ(ptp4l.lastUncertainValue(), 0);

    // Three more Syncs, each seen by several polls, give three more samples.
    for (int sync = 1; sync <= 3; ++sync) {
        int polled = ptp4l.timeStatusRequests();
        ptp4l.syncs = sync;
        ASSERT_TRUE(eventually([&] { return ptp4l.timeStatusRequests() >= polled + 3; }));
    }
    auto offsets = sink.offsets();
    ASSERT_EQ(offsets.size(), 4u);
    for (size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_EQ(offsets[i].value.tkNanos, recordedIngress + static_cast<int64_t>(i) * 1'000'000'000LL);
        EXPECT_EQ(offsets[i].value.trNanos, offsets[i].value.tkNanos + 325);
    }
    ASSERT_EQ(sink.qualities().size(), 1u) << "quality unchanged over many polls";
    EXPECT_EQ(sink.qualities()[0].value.portState, ptpd::PortState::slave);

    ptp4l.portState = 4;
    ASSERT_TRUE(eventually([&] { return sink.qualities().size() == 2; }));
    EXPECT_EQ(sink.qualities()[1].value.portState, ptpd::PortState::listening);
    EXPECT_NE(sink.metaData().back().value.find("\"portState\":\"LISTENING\""), std::string::npos);

    stop = true;
    runner.join();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0) << errors;
    // Refused once, the subscription is not asked for again: polling only.
    EXPECT_EQ(ptp4l.subscribeAttempts(), 1);
    EXPECT_NE(errors.find("port-state events unavailable, polling only: ptp4l refused "
                          "SUBSCRIBE_EVENTS_NP: NOT_SUPPORTED"),
              std::string::npos)
        << errors;
}

}  // namespace
