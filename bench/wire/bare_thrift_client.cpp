// The socket carries the product client's 5 s time-outs, so both differ
// only in what lies between socket and protocol.
#include "bench/wire/bare_thrift_client.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include "bench/gen-cpp/trsubproc.h"

namespace bench {
namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TSocket;

const int timeoutMilliseconds = 5000;

}  // namespace

BareThriftClient::BareThriftClient(const std::string& path, bool buffered) {
    auto socket = std::make_shared<TSocket>(path);
    socket->setRecvTimeout(timeoutMilliseconds);
    socket->setSendTimeout(timeoutMilliseconds);
    if (buffered) {
        transport = std::make_shared<TBufferedTransport>(socket);
    } else {
        transport = socket;
    }
    client =
        std::make_unique<trsubproc::trsubprocClient>(std::make_shared<TBinaryProtocol>(transport));
    transport->open();
}

BareThriftClient::~BareThriftClient() { close(); }

void BareThriftClient::setTRQuality(const QualityArguments& quality) {
    client->setTRQuality(quality.ptpState, quality.clockAccuracy, quality.instanceClockAccuracy,
                         quality.offsetScaledLogVariance, quality.reasonMsg);
}

void BareThriftClient::adjustTime() { client->adjustTime(benchTrNanos, benchTkNanos); }

void BareThriftClient::close() {
    try {
        if (transport) transport->close();
    } catch (...) {
        // The peer may have gone first; the client is done either way.
    }
}

}  // namespace bench
