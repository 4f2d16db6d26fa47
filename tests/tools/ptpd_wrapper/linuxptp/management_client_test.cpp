// The management client against a stand-in for ptp4l's socket that answers
// with recorded replies: matching, notifications, and every way a request
// can go wrong.
#include "tools/ptpd_wrapper/linuxptp/management_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temporary_directory.h"
#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"
#include "tools/ptpd_wrapper/linuxptp/management_datasets.h"

namespace {

using namespace ptpd::linuxptp;
using linuxptptest::loadFixture;
using Datagram = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Patches the PTP header's sequence id, which sits big-endian in bytes 30 and 31: 0x1234 becomes
// 0x12, 0x34. The datagram is taken by value, so the caller's copy keeps its own id. It must hold
// at least 32 bytes, since the size is not checked.
Datagram withSequenceId(Datagram bytes, uint16_t sequenceId) {
    bytes[30] = static_cast<uint8_t>(sequenceId >> 8);
    bytes[31] = static_cast<uint8_t>(sequenceId);
    return bytes;
}

uint16_t sequenceIdOf(const Datagram& request) {
    return static_cast<uint16_t>(request[30] << 8 | request[31]);
}

// Answers each request it receives with what answer() returns for it.
class FakePtp4l {
public:
    using Answer = std::function<std::vector<Datagram>(const Datagram& request)>;

    // The socket is bound before the thread starts and before the constructor returns, so a client
    // built after this object finds the path in place. The thread starts last, when every member
    // it touches has been initialised.
    FakePtp4l(const std::string& path, Answer answer) : answer_(std::move(answer)) {
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // One byte less than the array is copied, and the address was zeroed, so even a cut path
        // stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Bounds the thread's wait at 5 s: without it a test that never sends a request would hang
        // in the destructor's join().
        timeval limit{5, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        server_ = std::thread([this] { serveOne(); });
    }
    // The join comes before the close because the thread still receives and sends on the
    // descriptor.
    ~FakePtp4l() {
        server_.join();
        ::close(socket_);
    }
    // Meaningful once a reply has reached the client, because serveOne() stores the request before
    // it sends anything.
    Datagram request() const { return request_; }

private:
    void serveOne() {
        Datagram buffer(1500);
        sockaddr_un from{};
        socklen_t fromLength = sizeof from;
        ssize_t got = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
        // On a time-out or a failed receive the answer function is not called and request() stays
        // empty.
        if (got <= 0) return;
        buffer.resize(static_cast<size_t>(got));
        request_ = buffer;
        // Each reply leaves as its own datagram, in the vector's order, to the address the request
        // came from. An empty vector means the request was read but nothing is said.
        for (const Datagram& reply : answer_(buffer)) {
            ::sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     fromLength);
        }
    }

    Answer answer_;
    int socket_ = -1;
    std::thread server_;
    Datagram request_;
};

class ManagementClientTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running with paths that lie in no
        // directory.
        ASSERT_FALSE(directory_.path().empty());
        dir_ = directory_.path();
        serverPath_ = directory_.file("ptp4l.sock");
        clientPath_ = directory_.file("client.sock");
    }
    testsupport::TemporaryDirectory directory_;
    // A stand-in that answers with the fixtures, each under the request's sequence id.
    FakePtp4l::Answer replying(std::vector<std::string> fixtures) {
        return [fixtures](const Datagram& request) {
            std::vector<Datagram> replies;
            for (const std::string& name : fixtures) {
                replies.push_back(withSequenceId(loadFixture(name), sequenceIdOf(request)));
            }
            return replies;
        };
    }
    // Turns the outcome of a get into text that can be compared. An empty string means the get
    // succeeded, so a test expecting a message fails then too. Exceptions other than
    // ManagementError pass through to the test framework.
    std::string errorOfGet(ManagementClient& client, uint16_t id,
                           milliseconds timeout = milliseconds(2000)) {
        try {
            client.get(id, timeout);
        } catch (const ManagementError& error) {
            return error.what();
        }
        return "";
    }

    std::string dir_, serverPath_, clientPath_;
};

TEST_F(ManagementClientTest, GetSendsTheRequestAndReturnsTheMatchingReply) {
    FakePtp4l ptp4l(serverPath_, replying({"port_data_set.hex"}));
    ManagementClient client(serverPath_, clientPath_);
    std::vector<uint8_t> data = client.get(managementId::portDataSet, milliseconds(2000));
    EXPECT_EQ(decodePortDataSet(data).portState, 9);
    Datagram request = ptp4l.request();
    // 34 bytes of header, 10 of target port, 4 for hops and action, and 6 for a TLV with an id and
    // no data.
    ASSERT_EQ(request.size(), 54u);
    EXPECT_EQ(request[46], 0) << "GET";
    EXPECT_EQ(request[52] << 8 | request[53], managementId::portDataSet);
    EXPECT_NE(sequenceIdOf(request), 0) << "sequence id 0 is the notifications'";
    // lastReply() is the whole datagram, header included, whereas get() returned only the data
    // set.
    EXPECT_EQ(client.lastReply(),
              withSequenceId(loadFixture("port_data_set.hex"), sequenceIdOf(request)));
}

TEST_F(ManagementClientTest, NotificationsAndStaleRepliesAreKeptAside) {
    FakePtp4l ptp4l(serverPath_, [](const Datagram& request) {
        Datagram notification = withSequenceId(loadFixture("port_data_set.hex"), 0);
        // Carries the very id being asked for, under a sequence id one lower than the request's. A
        // client that matched on the management id alone would take it for the answer.
        Datagram stale = withSequenceId(loadFixture("parent_data_set.hex"),
                                        static_cast<uint16_t>(sequenceIdOf(request) - 1));
        Datagram answer = withSequenceId(loadFixture("parent_data_set.hex"), sequenceIdOf(request));
        return std::vector<Datagram>{notification, stale, answer};
    });
    ManagementClient client(serverPath_, clientPath_);
    ParentDataSet parent =
        decodeParentDataSet(client.get(managementId::parentDataSet, milliseconds(2000)));
    EXPECT_EQ(parent.grandmasterQuality.clockClass, 13);
    // No waiting is needed: both strays were sent ahead of the answer, so get() had already read
    // past them.
    auto first = client.nextNotification(milliseconds(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, managementId::portDataSet);
    EXPECT_EQ(first->sequenceId, 0);
    auto second = client.nextNotification(milliseconds(0));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, managementId::parentDataSet);
    // The answer itself went to the caller of get() and must not turn up here as well.
    EXPECT_FALSE(client.nextNotification(milliseconds(0)));
}

TEST_F(ManagementClientTest, MalformedReplyIsAnErrorNamingTheRequest) {
    FakePtp4l ptp4l(serverPath_, replying({"port_data_set_truncated.hex"}));
    ManagementClient client(serverPath_, clientPath_);
    EXPECT_EQ(errorOfGet(client, managementId::portDataSet),
              "malformed reply from ptp4l to PORT_DATA_SET: management message is truncated: "
              "length field 80, 60 byte(s) received");
}

TEST_F(ManagementClientTest, ErrorStatusIsAnErrorWithItsId) {
    FakePtp4l ptp4l(serverPath_, [](const Datagram& request) {
        Datagram reply = withSequenceId(loadFixture("error_no_such_id.hex"), sequenceIdOf(request));
        // An error status TLV has the error id at bytes 52 and 53 and the refused id after it. The
        // recorded refusal is about another id, so it is rewritten to belong to this request.
        reply[54] = request[52];  // the refused id is the one asked for
        reply[55] = request[53];
        return std::vector<Datagram>{reply};
    });
    ManagementClient client(serverPath_, clientPath_);
    try {
        client.set(managementId::subscribeEventsNp, encodeSubscribePortState(60),
                   milliseconds(2000));
        ADD_FAILURE() << "error status accepted";
    } catch (const ManagementError& error) {
        EXPECT_TRUE(error.isErrorStatus());
        EXPECT_EQ(error.errorId(), managementError::noSuchId);
        EXPECT_STREQ(error.what(), "ptp4l refused SUBSCRIBE_EVENTS_NP: NO_SUCH_ID");
    }
}

TEST_F(ManagementClientTest, SilenceEndsInATimeOut) {
    // The request does arrive, so what is tested is the client's own time limit and not a failed
    // send.
    FakePtp4l ptp4l(serverPath_, [](const Datagram&) { return std::vector<Datagram>{}; });
    ManagementClient client(serverPath_, clientPath_);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOfGet(client, managementId::timeStatusNp, milliseconds(200)),
              "no reply from ptp4l to TIME_STATUS_NP");
    // Only the lower bound is checked, since a loaded machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
}

TEST_F(ManagementClientTest, MissingServerIsAnErrorAndTheClientCleansUp) {
    {
        // The inner scope ends the client's life before the second stat(), which looks for the
        // socket file its destructor should have removed.
        ManagementClient client(serverPath_, clientPath_);
        struct stat info {};
        EXPECT_EQ(::stat(clientPath_.c_str(), &info), 0);
        std::string error = errorOfGet(client, managementId::portDataSet);
        // rfind() with position 0 is a prefix test. The text after the path is left open and only
        // shown on failure.
        EXPECT_EQ(error.rfind("cannot send to ptp4l at " + serverPath_, 0), 0u) << error;
    }
    struct stat info {};
    EXPECT_NE(::stat(clientPath_.c_str(), &info), 0) << "client socket left behind";
}

TEST_F(ManagementClientTest, PathsTooLongForASocketAreRefused) {
    // 120 characters alone exceed the 108 bytes Linux gives sun_path, whatever the directory's
    // length. Each end is tried with the other one valid.
    std::string longPath = dir_ + "/" + std::string(120, 'x');
    EXPECT_THROW(ManagementClient(longPath, clientPath_), std::system_error);
    EXPECT_THROW(ManagementClient(serverPath_, longPath), std::system_error);
}

}  // namespace
