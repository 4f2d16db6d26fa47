// Starting and stopping the per-instance server sessions, and the hooks
// through which tests replace what a session's thread runs.
#include "marlet/trsubproc_server.h"

#include <boost/thread/exceptions.hpp>
#include <syslog.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "marlet/koerr_codes.h"
#include "rpc/library_pin.h"
#include "rpc/server_map.h"
#include "rpc/server_session.h"
#include "rpc/session_start.h"
#include "rpc/socket_name.h"
#include "rpc/socket_name_probe.h"
#include "support/koapal/koapal_errorinfo.h"

namespace {

// Set by tests, read by every start, possibly on other threads.
std::atomic<trsubprocServer_Function> serverFunc{rpc::runThriftServer};

constexpr int listenAttempts = 5;
constexpr std::chrono::milliseconds listenRetryDelay(2);

unsigned long printedId(const void* trInstanceId) {
    return reinterpret_cast<unsigned long>(trInstanceId);
}

// Builds the session and enters it in the map; 0 or a negative code.
int32_t createSession(void* trInstanceId, int32_t instance, std::shared_ptr<TRServerData>* out) {
    try {
        std::shared_ptr<TRServerData> session = rpc::buildSession(trInstanceId, instance);
        if (!rpc::insertSession(trInstanceId, session)) return marleterr_alreadyPresent;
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
    session.function = serverFunc.load();
    koapal_startThread(session.thread.get(), rpc::runSessionThread, &session, "marlet", &info);
    if (info.code < 0) {
        // No thread will ever serve or close the socket bound for it.  The
        // session is stopped as it stands: waiting out the start bound, and
        // then the stop's, for a thread that does not exist would only
        // delay the failure and report a stop that failed.
        session.server->getServerTransport()->close();
        rpc::setSessionState(session, TRServerData::stopped);
        return static_cast<int32_t>(info.code);
    }
    return rpc::waitForServerStart(session);
}

void recordBindFailure(rpc::SessionStart* start, void* trInstanceId, int32_t instance, int error) {
    start->code = marleterr_waitTimedOut;
    start->nameInUse = error == EADDRINUSE;
    start->errorNumber = error;
    if (!start->nameInUse) rpc::logStartFailure(trInstanceId, instance, start->code);
}

// Binds the session's socket on this thread.  Thrift's failure carries no
// errno, so a bind of our own tells why.  When that one succeeds, the name
// was held only for a moment: the bind is tried again.
bool listenNow(void* trInstanceId, int32_t instance, TRServerData& session,
               const std::string& pathField, rpc::SessionStart* start) {
    for (int attempt = 1;; ++attempt) {
        try {
            session.server->getServerTransport()->listen();
            return true;
        } catch (...) {
            const int error = rpc::socketNameBindError(pathField);
            if (error != 0 || attempt == listenAttempts) {
                recordBindFailure(start, trInstanceId, instance, error);
                return false;
            }
        }
        std::this_thread::sleep_for(listenRetryDelay);
    }
}

// A session kept after a failed stop is never joined; detached, its thread
// frees its own resources whenever it ends.  Until then it runs this
// library's code, so the library stays loaded.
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
        rpc::pinLibrary();
        detachServerThread(*session);
        rpc::retainForever(session);
    }
}

}  // namespace

namespace rpc {

SessionStart startSession(void* trInstanceId, int32_t instance) {
    SessionStart start;
    if (hasSession(trInstanceId)) {
        start.code = marleterr_alreadyPresent;
        return start;
    }
    std::string pathField;
    try {
        const std::string name = rpcSocketName(trInstanceId, instance);
        start.socketName = printableSocketName(name);
        pathField = socketPathField(name);
    } catch (const std::bad_alloc&) {
        start.code = koapalerr_memoryFull;
        return start;
    }
    std::shared_ptr<TRServerData> session;
    start.code = createSession(trInstanceId, instance, &session);
    if (start.code != 0) return start;
    if (!listenNow(trInstanceId, instance, *session, pathField, &start)) {
        // No thread has seen the session: it simply goes.
        eraseSession(trInstanceId, session);
        return start;
    }
    start.code = startSessionThread(*session);
    if (start.code != 0) {
        logStartFailure(trInstanceId, instance, start.code);
        trsubprocServer_stopServer(trInstanceId);
    }
    return start;
}

void logStartFailure(const void* trInstanceId, int32_t instance, int32_t code) {
    syslog(LOG_ERR, "Thrift server session %lx instance %d failed to start with status %d.",
           printedId(trInstanceId), instance, code);
}

}  // namespace rpc

int32_t trsubprocServer_startServer(void* trInstanceId, int32_t instance) {
    const rpc::SessionStart start = rpc::startSession(trInstanceId, instance);
    if (start.nameInUse) rpc::logStartFailure(trInstanceId, instance, start.code);
    return start.code;
}

void trsubprocServer_stopServer(void* trInstanceId) {
    // The map's lock is held for the lookup and the removal only: the wait
    // in between lets the session's thread end, and it may look the map up.
    std::shared_ptr<TRServerData> session = rpc::findSession(trInstanceId);
    if (session == nullptr) return;
    try {
        stopSession(trInstanceId, session);
    } catch (...) {
        syslog(LOG_ERR, "Exception in trSubprocServer_stop when stopping server %lx",
               printedId(trInstanceId));
        return;
    }
    rpc::eraseSession(trInstanceId, session);
}

void trSubprocServerTest_setServerFunc(trsubprocServer_Function function) {
    serverFunc.store(function);
}

void* trSubprocServerTest_runThriftServer(TRServerData* session) {
    return rpc::runThriftServer(session);
}
