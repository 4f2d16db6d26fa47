// Starting and stopping the per-instance server sessions, and the hooks
// through which tests replace what a session's thread runs.
#include "rpc/trsubproc_server.h"

#include <syslog.h>

#include <new>

#include <boost/thread/exceptions.hpp>

#include "rpc/server_map.h"
#include "rpc/server_session.h"
#include "support/koapal/koapal_errorinfo.h"
#include "support/status/koerr_codes.h"

namespace {

trsubprocServer_Function serverFunc = rpc::runThriftServer;

unsigned long printedId(const void* trInstanceId) {
    return reinterpret_cast<unsigned long>(trInstanceId);
}

// Builds the session and enters it in the map; 0 or a negative code.
int32_t createSession(void* trInstanceId, int32_t instance, std::shared_ptr<TRServerData>* out) {
    try {
        std::shared_ptr<TRServerData> session = rpc::buildSession(trInstanceId, instance);
        rpc::serverMap.emplace(trInstanceId, session);
        *out = session;
        return 0;
    } catch (const std::bad_alloc&) {
        return koapalerr_memoryFull;
    } catch (const boost::thread_resource_error&) {
        return marleterr_mutexCreateFailed;
    } catch (...) {
        return koapalerr_osFault;
    }
}

int32_t startSessionThread(TRServerData& session) {
    tErrorInfo info;
    koapal_initErrorInfo(&info);
    session.function = serverFunc;
    koapal_startThread(session.thread.get(), rpc::runSessionThread, &session, "marlet", &info);
    const int32_t waited = rpc::waitForServerStart(session);
    return info.code < 0 ? static_cast<int32_t>(info.code) : waited;
}

// A session kept after a failed stop is never joined; detached, its thread
// frees its own resources whenever it ends.
void detachServerThread(TRServerData& session) {
    nKOAPAL200_tThread& thread = *session.thread;
    if (thread.joinable != 1) return;
    pthread_detach(thread.handle);
    thread.joinable = 0;
}

void stopSession(void* trInstanceId, const std::shared_ptr<TRServerData>& session) {
    session->server->stop();
    if (rpc::waitForServerStop(*session)) {
        koapal_joinThread(session->thread.get());
    } else {
        syslog(LOG_ERR, "Thrift server %lx failed to stop. This will cause a resource leak.",
               printedId(trInstanceId));
        detachServerThread(*session);
        rpc::retainForever(session);
    }
}

}  // namespace

int32_t trsubprocServer_startServer(void* trInstanceId, int32_t instance) {
    if (rpc::serverMap.count(trInstanceId) != 0) return marleterr_alreadyPresent;
    std::shared_ptr<TRServerData> session;
    const int32_t created = createSession(trInstanceId, instance, &session);
    if (created != 0) return created;
    const int32_t result = startSessionThread(*session);
    if (result != 0) {
        syslog(LOG_ERR, "Thrift server session %lx instance %d failed to start with status %d.",
               printedId(trInstanceId), instance, result);
        trsubprocServer_stopServer(trInstanceId);
    }
    return result;
}

void trsubprocServer_stopServer(void* trInstanceId) {
    auto found = rpc::serverMap.find(trInstanceId);
    if (found == rpc::serverMap.end()) return;
    std::shared_ptr<TRServerData> session = found->second;
    try {
        stopSession(trInstanceId, session);
    } catch (...) {
        syslog(LOG_ERR, "Exception in trSubprocServer_stop when stopping server %lx",
               printedId(trInstanceId));
        return;
    }
    rpc::serverMap.erase(trInstanceId);
}

void trSubprocServerTest_setServerFunc(trsubprocServer_Function function) {
    serverFunc = function;
}

void* trSubprocServerTest_runThriftServer(TRServerData* session) {
    return rpc::runThriftServer(session);
}
