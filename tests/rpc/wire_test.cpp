// The service on the wire, with every request written as raw bytes.
#include <gtest/gtest.h>
#include <thrift/TOutput.h>

#include <mutex>
#include <string>
#include <vector>

#include "marlet/trsubproc_server.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/rpc/raw_socket.h"
#include "tests/rpc/test_instance.h"
#include "tests/rpc/wire_bytes.h"

namespace {

using namespace std::chrono_literals;
using namespace rpctest;
using testhost::HostAnswer;
using testhost::HostFunction;

const std::string noFields(1, '\0');

std::mutex thriftOutputMutex;
std::vector<std::string> thriftOutput;

void captureThriftOutput(const char* text) {
    std::lock_guard<std::mutex> lock(thriftOutputMutex);
    thriftOutput.push_back(text);
}

bool thriftPrinted(const std::string& fragment) {
    std::lock_guard<std::mutex> lock(thriftOutputMutex);
    for (const std::string& line : thriftOutput) {
        if (line.find(fragment) != std::string::npos) return true;
    }
    return false;
}

class Wire : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::reset();
        apache::thrift::GlobalOutput.setOutputFunction(captureThriftOutput);
        ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
        socket = RawSocket::connectTo(instance.socketName());
        ASSERT_TRUE(socket.valid());
    }
    void TearDown() override { trsubprocServer_stopServer(instance.id); }

    WireMessage call(const std::string& name, const std::string& fields, int32_t sequenceId = 0) {
        EXPECT_TRUE(socket.send(messageHeader(name, messageCall, sequenceId) + fields));
        return receiveMessage(socket, 3s);
    }

    char slot = 0;
    TestInstance instance = testInstance(&slot);
    RawSocket socket;
};

TEST_F(Wire, UnknownMethodGetsAnExceptionReplyAndTheConnectionStaysUsable) {
    WireMessage reply = call("foo", noFields, 7);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.type, messageException);
    EXPECT_EQ(reply.name, "foo");
    EXPECT_EQ(reply.sequenceId, 7);
    const WireField* text = findField(reply.body, 1);
    const WireField* type = findField(reply.body, 2);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(text->text, "Invalid method name: 'foo'");
    EXPECT_EQ(type->number, 1);

    testhost::setSelected(true);
    reply = call("isTrSelectedByZel", noFields);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.type, messageReply);
    const WireField* success = findField(reply.body, 0);
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->number, 1);
}

TEST_F(Wire, AReplySentToTheServerEndsOnlyThatConnection) {
    ASSERT_TRUE(socket.send(messageHeader("adjustTime", messageReply, 0) + noFields));
    EXPECT_TRUE(socket.closedByPeer(3s));
    EXPECT_TRUE(thriftPrinted("received invalid message type 2 from client"));

    RawSocket other = RawSocket::connectTo(instance.socketName());
    ASSERT_TRUE(other.valid());
    socket = std::move(other);
    WireMessage reply = call("isTrSelectedByZel", noFields);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.type, messageReply);
}

TEST_F(Wire, HostErrorTravelsAsFieldOneWithCodeAndDetails) {
    const std::string details = "{\"error_constant\":\"koapalerr_osFault\",\"x\":\"\\\"q\\\"\"}";
    testhost::setAnswer(HostFunction::adjustTime, HostAnswer{-52008, details});
    WireMessage reply = call("adjustTime", fieldHeader(wireI64, 1) + i64Bytes(-5000000000) +
                                               fieldHeader(wireI64, 2) + i64Bytes(42) + noFields);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.type, messageReply);
    EXPECT_EQ(reply.name, "adjustTime");
    const WireField* error = findField(reply.body, 1);
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(error->type, wireStruct);
    const WireField* code = findField(*error->fields, 1);
    const WireField* json = findField(*error->fields, 2);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(code->number, -52008);
    EXPECT_EQ(json->text, details);

    auto calls = testhost::callsOf(HostFunction::adjustTime);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].trNanos, -5000000000);
    EXPECT_EQ(calls[0].tkNanos, 42);
}

TEST_F(Wire, FalseAndEmptyResultsTravelAsSetSuccess) {
    WireMessage selected = call("isTrSelectedByZel", noFields);
    ASSERT_TRUE(selected.complete);
    const WireField* flag = findField(selected.body, 0);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->type, wireBool);
    EXPECT_EQ(flag->number, 0);

    WireMessage metaData = call("getSelectedTRMetaData", noFields);
    ASSERT_TRUE(metaData.complete);
    const WireField* text = findField(metaData.body, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->type, wireString);
    EXPECT_EQ(text->text, "");
}

TEST_F(Wire, SetTRQualityFieldsAreMatchedById) {
    // Fields in a different order than the client writes them; byte -2 is
    // clockAccuracy 254 and instance accuracy 0x2F is 1 s.
    WireMessage reply =
        call("setTRQuality", fieldHeader(wireByte, 5) + std::string(1, '\x2F') +
                                 fieldHeader(wireString, 4) + stringBytes("reason") +
                                 fieldHeader(wireI16, 3) + i16Bytes(static_cast<int16_t>(0x8200)) +
                                 fieldHeader(wireByte, 2) + std::string(1, '\xFE') +
                                 fieldHeader(wireByte, 1) + std::string(1, '\x09') + noFields);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.type, messageReply);
    auto calls = testhost::callsOf(HostFunction::setTRQuality);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "reason");
    EXPECT_EQ(calls[0].quality.instanceAccuracy, 1.0);
    EXPECT_EQ(calls[0].quality.slaveClockAccuracy, 0.0);
    EXPECT_EQ(calls[0].quality.deviation, 2000000.0);
}

}  // namespace
