// The serving thread reports the listening socket through the server's
// event handler, as a product session's does.
#include "bench/wire/bare_thrift_server.h"

#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>

#include <future>
#include <stdexcept>

#include "bench/gen-cpp/trsubproc.h"

namespace bench {
namespace {

using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::protocol::TBinaryProtocolFactory;
using apache::thrift::server::TServerEventHandler;
using apache::thrift::server::TThreadedServer;
using apache::thrift::transport::TBufferedTransportFactory;
using apache::thrift::transport::TServerSocket;

class ListeningSignal : public TServerEventHandler {
public:
    explicit ListeningSignal(std::shared_ptr<std::promise<bool>> listening)
        : listening(std::move(listening)) {}
    void preServe() override { listening->set_value(true); }

private:
    std::shared_ptr<std::promise<bool>> listening;
};

}  // namespace

BareThriftServer::BareThriftServer(const std::string& path,
                                   std::shared_ptr<trsubproc::trsubprocIf> handler) {
    if (!handler) handler = std::make_shared<trsubproc::trsubprocNull>();
    server = std::make_shared<TThreadedServer>(
        std::make_shared<trsubproc::trsubprocProcessor>(handler),
        std::make_shared<TServerSocket>(path), std::make_shared<TBufferedTransportFactory>(),
        std::make_shared<TBinaryProtocolFactory>(), std::make_shared<ThreadFactory>(false));
    // Shared with the serving thread, which may outlive this constructor's
    // frame when serve fails after listening.
    auto listening = std::make_shared<std::promise<bool>>();
    std::future<bool> listened = listening->get_future();
    server->setServerEventHandler(std::make_shared<ListeningSignal>(listening));
    serving = std::thread([this, listening] {
        try {
            server->serve();
        } catch (...) {
            try {
                listening->set_value(false);
            } catch (const std::future_error&) {
                // Listening was reported already; serving simply ends.
            }
        }
    });
    if (!listened.get()) {
        serving.join();
        throw std::runtime_error("bare Thrift server did not listen");
    }
}

BareThriftServer::~BareThriftServer() { stop(); }

void BareThriftServer::stop() {
    if (!serving.joinable()) return;
    server->stop();
    serving.join();
}

}  // namespace bench
