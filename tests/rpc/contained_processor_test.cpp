// The session's processor wrapper: Thrift's own failures pass unchanged,
// any other exception becomes a Thrift failure, which the connection loop
// answers by dropping the connection instead of ending the process.
#include "rpc/contained_processor.h"

#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using apache::thrift::TException;
using apache::thrift::TProcessor;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;

// Stands in for the service's processor: runs what the test gives it and
// remembers the protocols it was handed.
class ScriptedProcessor : public TProcessor {
public:
    explicit ScriptedProcessor(std::function<bool()> script) : script(std::move(script)) {}
    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void*) override {
        seenIn = in.get();
        seenOut = out.get();
        return script();
    }
    TProtocol* seenIn = nullptr;
    TProtocol* seenOut = nullptr;

private:
    std::function<bool()> script;
};

std::shared_ptr<TProtocol> memoryProtocol() {
    return std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>());
}

struct Protocols {
    std::shared_ptr<TProtocol> in = memoryProtocol();
    std::shared_ptr<TProtocol> out = memoryProtocol();
};

bool runContained(std::function<bool()> script) {
    Protocols protocols;
    rpc::ContainedProcessor contained(std::make_shared<ScriptedProcessor>(std::move(script)));
    return contained.process(protocols.in, protocols.out, nullptr);
}

TEST(ContainedProcessor, PassesTheServiceResultAndItsOwnProtocols) {
    Protocols protocols;
    auto service = std::make_shared<ScriptedProcessor>([] { return false; });
    rpc::ContainedProcessor contained(service);
    EXPECT_FALSE(contained.process(protocols.in, protocols.out, nullptr));
    EXPECT_EQ(service->seenIn, protocols.in.get());
    EXPECT_EQ(service->seenOut, protocols.out.get());
    EXPECT_TRUE(runContained([] { return true; }));
}

TEST(ContainedProcessor, ThriftFailuresKeepTheirKind) {
    try {
        runContained([]() -> bool { throw TTransportException(TTransportException::END_OF_FILE); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const TTransportException& failure) {
        // The connection loop ends a connection at its end quietly.
        EXPECT_EQ(failure.getType(), TTransportException::END_OF_FILE);
    }
    try {
        runContained([]() -> bool { throw TProtocolException(TProtocolException::SIZE_LIMIT); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const TProtocolException& failure) {
        EXPECT_EQ(failure.getType(), TProtocolException::SIZE_LIMIT);
    }
}

TEST(ContainedProcessor, OtherFailuresBecomeThriftFailures) {
    const struct {
        const char* name;
        std::function<bool()> script;
        const char* text;
    } failures[] = {
        {"allocation", []() -> bool { throw std::bad_alloc(); }, "std::bad_alloc"},
        {"length", []() -> bool { throw std::length_error("basic_string::_M_create"); },
         "basic_string::_M_create"},
    };
    for (const auto& failure : failures) {
        try {
            runContained(failure.script);
            ADD_FAILURE() << failure.name << ": nothing thrown";
        } catch (const TException& thrown) {
            EXPECT_NE(std::string(thrown.what()).find(failure.text), std::string::npos)
                << failure.name << ": " << thrown.what();
        } catch (...) {
            ADD_FAILURE() << failure.name << ": not a Thrift failure";
        }
    }
}

}  // namespace
