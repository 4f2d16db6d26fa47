// A call that failed on the connection must not read as success: the
// errno of the moment may be 0 or look like a warning, so it goes into the
// details and the status takes the client's connection error.
#include "rpc/client_failure.h"

#include <cstdio>
#include <cstring>

#include "marlet/koerr_details.h"

namespace rpc {
namespace {

const koerr_Origin callFailed = {__FILE__, __LINE__, "marlet", "marleterr_rpcConnectFailed"};

void addErrnoDetails(koerr_Status* status, int errorNumber, const char* text) {
    koerr_GrowHandler grow = {koerr_growAt, status};
    char* position = koerr_reserve(status, 2);
    position = koerr_jsonAddObject(position, "internal_error", &grow);
    position = koerr_jsonAddString(position, "api", "errno", &grow);
    position = koerr_jsonAddInt(position, "code", errorNumber, &grow);
    position = koerr_jsonAddString(position, "string", text, &grow);
    koerr_jsonLeaveObject(position);
}

}  // namespace

ExceptionLine exceptionLine(const char* function, int errorNumber) {
    ExceptionLine line;
    std::snprintf(line.text, sizeof line.text, "%s(): Exception raised! errno: %d \"%s\"\n",
                  function, errorNumber, std::strerror(errorNumber));
    return line;
}

void reportCallFailure(const char* function, int errorNumber, koerr_Status* status) {
    const char* text = std::strerror(errorNumber);
    std::fputs(exceptionLine(function, errorNumber).text, stdout);
    if (koerr_setError(status, marleterr_rpcConnectFailed, &callFailed, nullptr)) {
        addErrnoDetails(status, errorNumber, text);
    }
}

}  // namespace rpc
