// How a failed client call reaches the daemon: the exception line on
// standard output and an error in its status.
#ifndef MARLET_RPC_CLIENT_FAILURE_H
#define MARLET_RPC_CLIENT_FAILURE_H

#include "marlet/koerr_status.h"

namespace rpc {

// The line a failed call leaves, with its line feed:
// "<function>(): Exception raised! errno: N "text"".  A fixed buffer, so
// that reporting a failure cannot fail for want of memory.
struct ExceptionLine {
    char text[256];
};
ExceptionLine exceptionLine(const char* function, int errorNumber);

// Prints the exception line and sets -52024 with the errno value and its
// text as "internal_error".
void reportCallFailure(const char* function, int errorNumber, koerr_Status* status);

}  // namespace rpc

#endif
