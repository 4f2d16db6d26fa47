// The watchdog that notices a daemon ending on its own, and the failure
// report that tells the host about it.
#ifndef MARLET_PLUGIN_WATCHDOG_H
#define MARLET_PLUGIN_WATCHDOG_H

#include <stddef.h>

namespace plugin {

extern const char* const watchdogPrematureStopMessage;
extern const char* const watchdogStartFailedMessage;
extern const char* const forkFailedMessage;

// Sets the instance's quality to "no value" with the given reason.
void reportTRFailure(void* trInstanceId, const char* reason);

// Writes "<message> -- code = <code>: <strerror(code)> " into buffer.
void formatFailureReason(char* buffer, size_t size, const char* message, int code);

// The watchdog thread; its argument is the instance slot's address.
void* watchdogMain(void* slotAddress);

}  // namespace plugin

#endif
