// One RPC server session: the Thrift server of a time-reference instance,
// the thread that runs it, and the state that start and stop wait on.
#ifndef MARLET_RPC_SERVER_SESSION_H
#define MARLET_RPC_SERVER_SESSION_H

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <thrift/server/TServerFramework.h>
#include <thrift/server/TThreadedServer.h>

#include <cstdint>
#include <memory>

#include "marlet/trsubproc_server.h"
#include "support/koapal/quarks/thread/koapal_thread.h"

struct TRServerData {
    enum State : int32_t { starting = 0, serving = 1, stopped = 2 };

    std::shared_ptr<apache::thrift::server::TThreadedServer> server;
    std::shared_ptr<nKOAPAL200_tThread> thread;
    int32_t state = starting;
    boost::condition_variable stateChanged;
    boost::mutex stateMutex;
    // The server function read when the session started.
    trsubprocServer_Function function = nullptr;
};

namespace rpc {

// Marks the session's socket as listening once the server has bound it.
class EventHandler : public apache::thrift::server::TServerEventHandler {
public:
    explicit EventHandler(void* trInstanceId) : trInstanceId(trInstanceId) {}
    void preServe() override;

private:
    void* const trInstanceId;
};

// Builds the session's server, handler, socket and thread record.
std::shared_ptr<TRServerData> buildSession(void* trInstanceId, int32_t instance);

// Sets state under the session's mutex and wakes every waiter.
void setSessionState(TRServerData& session, TRServerData::State state);

// 0 once serving, -52007 after 3 s without, -52015 when waiting fails.
int32_t waitForServerStart(TRServerData& session);
// True when the session reached stopped within 3 s.  May throw.
bool waitForServerStop(TRServerData& session);

// The default server function: serves until stopped, then marks the
// session stopped.
void* runThriftServer(TRServerData* session);

// The thread entry that runs the session's server function.
void* runSessionThread(void* session);

}  // namespace rpc

#endif
