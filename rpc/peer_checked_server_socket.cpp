// Peer credential check and close-on-exec for the sessions' sockets.
#include "rpc/peer_checked_server_socket.h"

#include <sys/socket.h>
#include <syslog.h>
#include <thrift/transport/TTransportException.h>
#include <unistd.h>

#include "rpc/close_on_exec.h"

namespace rpc {
namespace {

using apache::thrift::transport::TTransportException;

[[noreturn]] void dropPeer(THRIFT_SOCKET client) {
    // Thrift does not close a descriptor whose socket it never built.
    ::close(client);
    // The only failure type that keeps the accept loop serving.
    throw TTransportException(TTransportException::CLIENT_DISCONNECT, "peer refused");
}

}  // namespace

bool peerAllowed(uid_t peerUid, uid_t serverUid) { return peerUid == 0 || peerUid == serverUid; }

PeerCheckedServerSocket::PeerCheckedServerSocket(const std::string& path, const void* id)
    : TServerSocket(path), trInstanceId(id) {
    setListenCallback([this](THRIFT_SOCKET listening) { onListen(listening); });
}

void PeerCheckedServerSocket::listen() {
    if (isOpen()) return;
    TServerSocket::listen();
}

void PeerCheckedServerSocket::onListen(THRIFT_SOCKET listening) {
    setCloseOnExec(listening);
    if (pChildInterruptSockReader_) setCloseOnExec(*pChildInterruptSockReader_);
}

std::shared_ptr<apache::thrift::transport::TSocket> PeerCheckedServerSocket::createSocket(
    THRIFT_SOCKET client) {
    setCloseOnExec(client);
    struct ucred peer = {};
    socklen_t length = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) {
        syslog(LOG_WARNING,
               "Thrift server session %lx refused a client whose credentials are unknown.",
               reinterpret_cast<unsigned long>(trInstanceId));
        dropPeer(client);
    }
    if (!peerAllowed(peer.uid, geteuid())) {
        syslog(LOG_WARNING, "Thrift server session %lx refused a client with pid %d and uid %u.",
               reinterpret_cast<unsigned long>(trInstanceId), static_cast<int>(peer.pid),
               static_cast<unsigned>(peer.uid));
        dropPeer(client);
    }
    return TServerSocket::createSocket(client);
}

}  // namespace rpc
