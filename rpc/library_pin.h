// Keeping the library in memory for the rest of the process once one of
// its threads may outlive every call the host makes: a session's server
// thread past its stop bound, or a watchdog thread that was detached.  A
// later dlclose would otherwise unmap the code that thread still runs.
#ifndef MARLET_RPC_LIBRARY_PIN_H
#define MARLET_RPC_LIBRARY_PIN_H

namespace rpc {

// Makes the library that holds this code undeletable, once per process.
// Calls after the first do nothing.  Never fails loudly: a program that
// links the code statically has no library to pin.
void pinLibrary() noexcept;

}  // namespace rpc

#endif
