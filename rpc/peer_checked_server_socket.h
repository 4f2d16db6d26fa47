// The listening socket of a server session.  An abstract socket has no file
// permissions and its name is readable in /proc/net/unix, so every accepted
// peer is checked: only the server's own effective user and root may call
// into the host.  The descriptors are also kept out of the programs the
// host executes (the PTP daemon among them), which would otherwise hold the
// session's name bound after the session has stopped.  The socket is
// bound on the thread that starts the session (see listen).
#ifndef MARLET_RPC_PEER_CHECKED_SERVER_SOCKET_H
#define MARLET_RPC_PEER_CHECKED_SERVER_SOCKET_H

#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include <memory>
#include <string>

namespace rpc {

class PeerCheckedServerSocket : public apache::thrift::transport::TServerSocket {
public:
    // path: the socket name padded to the whole path field.
    PeerCheckedServerSocket(const std::string& path, const void* trInstanceId);

    // Binds and listens.  A session does this on the thread that starts
    // it, so that the name is held before the daemon's command line names
    // it; the call the server's serve operation makes then finds the
    // socket listening and does nothing.
    void listen() override;

protected:
    // Refuses a peer of another user before a byte is read from it.
    std::shared_ptr<apache::thrift::transport::TSocket> createSocket(THRIFT_SOCKET client) override;

private:
    void onListen(THRIFT_SOCKET listening);

    const void* const trInstanceId;
};

// True for a peer that may use the session: root or the effective user.
bool peerAllowed(uid_t peerUid, uid_t serverUid);

}  // namespace rpc

#endif
