// Building, serving and waiting on a session.  Start and stop are each a
// handshake with the server thread, bounded by 3 seconds.
#include "rpc/server_session.h"

#include <boost/chrono.hpp>
#include <syslog.h>
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "marlet/koerr_codes.h"
#include "rpc/contained_processor.h"
#include "rpc/peer_checked_server_socket.h"
#include "rpc/server_map.h"
#include "rpc/socket_name.h"
#include "rpc/trsubproc_server_handler.h"

namespace rpc {
namespace {

using apache::thrift::concurrency::ThreadFactory;
using apache::thrift::protocol::TBinaryProtocolFactory;
using apache::thrift::server::TThreadedServer;
using apache::thrift::transport::TBufferedTransportFactory;

constexpr boost::chrono::seconds handshakeBound(3);

// The protocol sizes a string from the length its peer announces before a
// byte of it has arrived, so without a limit one message can make the host
// allocate 2 GiB.  The daemon's texts (reasons, metadata) are far below this.
constexpr int32_t stringSizeLimit = 16 * 1024 * 1024;
// The service has no containers: one in a message is only ever skipped.
// Without a limit, Thrift's check of an announced container against the
// bytes the message may still hold multiplies the element count in int
// and overflows for large counts.
constexpr int32_t containerSizeLimit = 16 * 1024 * 1024;
constexpr bool strictRead = false;  // both header forms are accepted
constexpr bool strictWrite = true;

std::shared_ptr<TBinaryProtocolFactory> limitedProtocolFactory() {
    return std::make_shared<TBinaryProtocolFactory>(stringSizeLimit, containerSizeLimit, strictRead,
                                                    strictWrite);
}

}  // namespace

void EventHandler::preServe() {
    const std::shared_ptr<TRServerData> session = findSession(trInstanceId);
    if (session == nullptr) {
        syslog(LOG_ERR, "TR Session %lx not found in server map.",
               reinterpret_cast<unsigned long>(trInstanceId));
        return;
    }
    setSessionState(*session, TRServerData::serving);
}

std::shared_ptr<TRServerData> buildSession(void* trInstanceId, int32_t instance) {
    auto handler = std::make_shared<trsubprocServerHandler>(trInstanceId);
    auto processor = std::make_shared<ContainedProcessor>(
        std::make_shared<trsubproc::trsubprocProcessor>(handler));
    auto socket = std::make_shared<PeerCheckedServerSocket>(
        socketPathField(rpcSocketName(trInstanceId, instance)), trInstanceId);
    // Not detached: the server joins every connection thread before its
    // serve operation returns.
    auto threads = std::make_shared<ThreadFactory>(false);
    auto session = std::make_shared<TRServerData>();
    session->server = std::make_shared<TThreadedServer>(
        processor, socket, std::make_shared<TBufferedTransportFactory>(), limitedProtocolFactory(),
        threads);
    session->server->setServerEventHandler(std::make_shared<EventHandler>(trInstanceId));
    session->thread = std::make_shared<nKOAPAL200_tThread>();
    return session;
}

void setSessionState(TRServerData& session, TRServerData::State state) {
    boost::lock_guard<boost::mutex> lock(session.stateMutex);
    session.state = state;
    session.stateChanged.notify_all();
}

int32_t waitForServerStart(TRServerData& session) {
    try {
        boost::unique_lock<boost::mutex> lock(session.stateMutex);
        const auto deadline = boost::chrono::steady_clock::now() + handshakeBound;
        // Only serving ends the wait: a server that ended without ever
        // listening is a failed start, reported at the deadline.
        while (session.state != TRServerData::serving) {
            if (session.stateChanged.wait_until(lock, deadline) == boost::cv_status::timeout &&
                session.state != TRServerData::serving) {
                return marleterr_waitTimedOut;
            }
        }
        return 0;
    } catch (...) {
        return marleterr_waitFailed;
    }
}

bool waitForServerStop(TRServerData& session) {
    boost::unique_lock<boost::mutex> lock(session.stateMutex);
    const auto deadline = boost::chrono::steady_clock::now() + handshakeBound;
    while (session.state != TRServerData::stopped) {
        if (session.stateChanged.wait_until(lock, deadline) == boost::cv_status::timeout) {
            return session.state == TRServerData::stopped;
        }
    }
    return true;
}

void* runThriftServer(TRServerData* session) {
    try {
        session->server->serve();
    } catch (...) {
        // A name that cannot be bound ends serve here; the start sees no
        // serving state and fails, and the stop that follows finds the
        // session stopped.
    }
    try {
        setSessionState(*session, TRServerData::stopped);
    } catch (...) {
        // Nothing is left to tell; the stop runs into its bound.
    }
    return nullptr;
}

void* runSessionThread(void* argument) {
    auto* session = static_cast<TRServerData*>(argument);
    return session->function(session);
}

}  // namespace rpc
