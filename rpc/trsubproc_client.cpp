// The daemon's exported client functions: each performs one RPC call under
// the client mutex and turns its outcome into the caller's status.
#include "marlet/trsubproc_client.h"

#include <syslog.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "rpc/client_connection.h"
#include "rpc/client_failure.h"
#include "rpc/socket_name.h"
#include "support/koapal/quarks/synchronization/koapal_mutex.h"

namespace {

using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

class ClientLock {
public:
    ClientLock() { koapal_lockMutex(&clientMutex); }
    ~ClientLock() { koapal_unlockMutex(&clientMutex); }
    ClientLock(const ClientLock&) = delete;
    ClientLock& operator=(const ClientLock&) = delete;
};

trsubproc::trsubprocClient& connectedClient() {
    trsubproc::trsubprocClient* current = rpc::client();
    if (current == nullptr) {
        throw TTransportException(TTransportException::NOT_OPEN, "client not initialized");
    }
    return *current;
}

void applyServerError(const trsubproc::thrift_koerr& error, koerr_Status* status) {
    koerr_setCode(status, error.code);
    koerr_setJson(status, error.json.c_str());
}

// Reads errno before closing can change it.
void failOnConnection(const char* function, koerr_Status* status) {
    const int errorNumber = errno;
    rpc::closeTransport();
    rpc::reportCallFailure(function, errorNumber, status);
}

// The common frame of the call functions.  After a failure on the
// connection the stream's position is unknown (a late reply may still
// arrive and would be taken for the next call's, since every call carries
// sequence id 0), so the transport is closed and the client stays broken
// until finalize and a new initialize.
template <typename Result, typename Call>
Result callServer(const char* function, koerr_Status* status, Result failed, Call call) {
    if (status->code < 0) return failed;
    ClientLock lock;
    try {
        return call(connectedClient());
    } catch (const trsubproc::thrift_koerr& error) {
        applyServerError(error, status);
    } catch (const TTransportException&) {
        failOnConnection(function, status);
    } catch (const TProtocolException&) {
        failOnConnection(function, status);
    } catch (...) {
        const int errorNumber = errno;
        rpc::reportCallFailure(function, errorNumber, status);
    }
    return failed;
}

// A malloc'ed copy up to the text's length or first zero byte; null for "".
char* copyForCaller(const std::string& text) {
    if (text.empty()) return nullptr;
    const size_t length = strnlen(text.c_str(), text.size());
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), length);
    copy[length] = '\0';
    return copy;
}

int32_t connect(const std::string& name) {
    try {
        rpc::openTransport(name);
        return 0;
    } catch (...) {
        const int errorNumber = errno;
        syslog(LOG_ERR, "%s", rpc::exceptionLine("trsubprocClient_initialize", errorNumber).text);
        trsubprocClient_finalize();
        return marleterr_rpcConnectFailed;
    }
}

}  // namespace

int32_t trsubprocClient_initialize(const char* instID, const char* rpcServerInst) {
    if (rpc::hasClient()) return marleterr_alreadyPresent;
    if (clientMutexErrorInfo.code < 0) {
        syslog(LOG_ERR, "INTERNAL ERROR: could not construct mutex in trSubprocessClient!");
        return marleterr_waitFailed;
    }
    std::string name;
    try {
        name = rpc::rpcSocketName(instID, rpcServerInst);
        rpc::createClient(name);
    } catch (...) {
        return koapalerr_memoryFull;
    }
    return connect(name);
}

void trsubprocClient_finalize(void) {
    rpc::closeTransport();
    rpc::destroyClient();
}

void trsubprocClient_adjustTime(int64_t trNanos, int64_t tkNanos, koerr_Status* status) {
    callServer("trsubprocClient_adjustTime", status, 0, [&](trsubproc::trsubprocClient& c) {
        c.adjustTime(trNanos, tkNanos);
        return 0;
    });
}

void trsubprocClient_setTRQuality(int8_t ptpState, int8_t clockAccuracy,
                                  int8_t instanceClockAccuracy, int16_t offsetScaledLogVariance,
                                  const char* reasonMsg, koerr_Status* status) {
    callServer("trsubprocClient_setTRQuality", status, 0, [&](trsubproc::trsubprocClient& c) {
        c.setTRQuality(ptpState, clockAccuracy, instanceClockAccuracy, offsetScaledLogVariance,
                       std::string(reasonMsg));
        return 0;
    });
}

void trsubprocClient_updateMetaData(const char* jsonMetaData, koerr_Status* status) {
    callServer("trsubprocClient_updateMetaData", status, 0, [&](trsubproc::trsubprocClient& c) {
        c.updateMetaData(std::string(jsonMetaData));
        return 0;
    });
}

char* trsubprocClient_getSelectedTRMetaData(koerr_Status* status) {
    return callServer("trsubprocClient_getSelectedTRMetaData", status, static_cast<char*>(nullptr),
                      [&](trsubproc::trsubprocClient& c) {
                          std::string text;
                          c.getSelectedTRMetaData(text);
                          return copyForCaller(text);
                      });
}

bool trsubprocClient_isTrSelectedByZel(koerr_Status* status) {
    return callServer("trsubprocClient_isTrSelectedByZel", status, false,
                      [&](trsubproc::trsubprocClient& c) { return c.isTrSelectedByZel(); });
}
