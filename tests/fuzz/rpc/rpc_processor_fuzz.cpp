// Fuzz target for the RPC server's message handling: the input's bytes are
// what a daemon sent on one connection.  They go through the transport,
// protocol and processor that a real session is built with (so any limit
// the session sets applies here too) into the request handler, which calls
// a host whose answers the input's first byte chooses.  Replies go to a
// memory buffer.  Like the server, a connection ends at the first message
// the processor refuses or the first exception.
#include <thrift/Thrift.h>
#include <thrift/server/TServer.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "marlet/export.h"
#include "marlet/host_api.h"
#include "marlet/koerr_codes.h"
#include "marlet/koerr_details.h"
#include "rpc/server_session.h"

namespace {

using apache::thrift::TException;
using apache::thrift::transport::TMemoryBuffer;

// What the host answers, one bit per behaviour.
enum HostBehaviour : uint8_t {
    failsWithDetails = 1,
    warns = 2,
    returnsMetaData = 4,
    selectsThisReference = 8,
    leavesTextDetails = 16,
};
uint8_t hostBehaviour = 0;

const koerr_Origin hostOrigin = {"host", 1, "kozeld", "koapalerr_invalidParameter"};

void answer(koerr_Status* status) {
    if (hostBehaviour & warns) koerr_setCode(status, 5);
    if (hostBehaviour & failsWithDetails) {
        koerr_setError(status, koapalerr_invalidParameter, &hostOrigin, nullptr);
    }
    if (hostBehaviour & leavesTextDetails) koerr_setJson(status, "host \"text\"\n");
}

void ignoreThriftOutput(const char*) {}

}  // namespace

extern "C" {

MARLET_EXPORT void kozel_adjustTime(void*, int64_t, int64_t, koerr_Status* status) {
    answer(status);
}

MARLET_EXPORT void kozel_setTRQuality(void*, const TRQuality* quality, const char* reason,
                                      koerr_Status* status) {
    // Read what the plug-in hands over, so a bad pointer shows.
    volatile double sum =
        quality->instanceAccuracy + quality->slaveClockAccuracy + quality->deviation;
    (void)sum;
    (void)std::strlen(reason);
    answer(status);
}

MARLET_EXPORT void kozel_updateMetaData(void*, const char* json, koerr_Status* status) {
    (void)std::strlen(json);
    answer(status);
}

MARLET_EXPORT void kozel_getSelectedTRMetaData(void*, kozel_ReallocFunction allocator,
                                               char** result, koerr_Status* status) {
    if (hostBehaviour & returnsMetaData) {
        static const char text[] = "{\"selected\":true,\"name\":\"gm\"}";
        *result = static_cast<char*>(allocator(nullptr, sizeof text));
        if (*result != nullptr) std::memcpy(*result, text, sizeof text);
    }
    answer(status);
}

MARLET_EXPORT void kozel_getTRSelectionData(void*, TRSelectionData* selection,
                                            koerr_Status* status) {
    selection->selected = (hostBehaviour & selectsThisReference) ? 1 : 0;
    answer(status);
}

}  // extern "C"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int slot;
    static std::shared_ptr<TRServerData> session = [] {
        apache::thrift::GlobalOutput.setOutputFunction(ignoreThriftOutput);
        return rpc::buildSession(&slot, 0);
    }();
    if (size == 0) return 0;
    hostBehaviour = data[0];

    auto server = session->server;
    auto input = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data + 1),
                                                 static_cast<uint32_t>(size - 1));
    auto output = std::make_shared<TMemoryBuffer>();
    auto inputTransport = server->getInputTransportFactory()->getTransport(input);
    auto outputTransport = server->getOutputTransportFactory()->getTransport(output);
    auto inputProtocol = server->getInputProtocolFactory()->getProtocol(inputTransport);
    auto outputProtocol = server->getOutputProtocolFactory()->getProtocol(outputTransport);
    apache::thrift::TConnectionInfo connection;
    connection.input = inputProtocol;
    connection.output = outputProtocol;
    connection.transport = inputTransport;
    auto processor = server->getProcessorFactory()->getProcessor(connection);
    try {
        for (int message = 0; message < 64; ++message) {
            if (!processor->process(inputProtocol, outputProtocol, nullptr)) break;
        }
    } catch (const TException&) {
        // End of input, or a message the protocol refused: the server
        // drops such a connection.
    } catch (const std::exception&) {
        // The server logs these and drops the connection too.
    }
    return 0;
}
