// Socket, protocol and client of the daemon side.  The protocol sits
// directly on the socket, unbuffered, with 5 s send and receive time-outs.
#include "rpc/client_connection.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransportException.h>

#include <cerrno>

#include "rpc/close_on_exec.h"
#include "rpc/socket_name.h"

namespace rpc {
namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

constexpr int timeoutMilliseconds = 5000;

// The transport outlives finalize (closed) until the next initialize.
std::shared_ptr<TSocket> transport;
std::unique_ptr<trsubproc::trsubprocClient> processClient;

}  // namespace

trsubproc::trsubprocClient* client() { return processClient.get(); }

bool hasClient() { return processClient != nullptr; }

void createClient(const std::string& socketName) {
    // A name too long for the path field is refused when connecting.
    const std::string path =
        fitsSocketPathField(socketName) ? socketPathField(socketName) : socketName;
    try {
        auto socket = std::make_shared<TSocket>(path);
        auto protocol = std::make_shared<TBinaryProtocol>(socket);
        processClient = std::make_unique<trsubproc::trsubprocClient>(protocol);
        socket->setRecvTimeout(timeoutMilliseconds);
        socket->setSendTimeout(timeoutMilliseconds);
        transport = socket;
    } catch (...) {
        processClient.reset();
        throw;
    }
}

void openTransport(const std::string& socketName) {
    if (!fitsSocketPathField(socketName)) {
        errno = ENAMETOOLONG;
        throw TTransportException(TTransportException::NOT_OPEN, "socket name too long");
    }
    transport->open();
    setCloseOnExec(transport->getSocketFD());
}

void closeTransport() noexcept {
    try {
        if (transport) transport->close();
    } catch (...) {
        // Closing is best effort; the client is unusable either way.
    }
}

void destroyClient() noexcept { processClient.reset(); }

}  // namespace rpc
