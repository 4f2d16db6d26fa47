// The daemon process's one connection to its instance's RPC server.
#ifndef MARLET_RPC_CLIENT_CONNECTION_H
#define MARLET_RPC_CLIENT_CONNECTION_H

#include <thrift/transport/TSocket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "rpc/gen-cpp/trsubproc.h"

namespace rpc {

// The client, or null when not initialized.
trsubproc::trsubprocClient* client();
bool hasClient();

// Builds socket, protocol and client for the socket name and makes them
// the process-wide ones; throws std::bad_alloc leaving no client.
void createClient(const std::string& socketName);
// Connects the process-wide transport; throws on failure.
void openTransport(const std::string& socketName);
// Closes the transport; the client stays, and every later call fails.
void closeTransport() noexcept;
void destroyClient() noexcept;

}  // namespace rpc

#endif
