// The abstract Unix-domain socket name shared by a session's server and
// the daemon's client: "\0marletSubproc\0<instance ID>_<instance number>".
#ifndef MARLET_RPC_SOCKET_NAME_H
#define MARLET_RPC_SOCKET_NAME_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace rpc {

// The size of sockaddr_un's path field.
constexpr size_t socketPathFieldSize = 108;

// From the texts on the daemon's command line, taken unchanged.
std::string rpcSocketName(const std::string& instID, const std::string& rpcServerInst);
// From a TR instance ID (printed with %lx) and an instance number.
std::string rpcSocketName(const void* trInstanceId, int32_t instance);

// The name as /proc/net/unix shows it: '@' for each zero byte, so that a
// log line or error detail can carry it as text.
std::string printableSocketName(const std::string& name);

// The name and its terminating zero byte fit into the path field.
bool fitsSocketPathField(const std::string& name);

// The name padded with zero bytes to the whole path field.  Thrift binds and
// connects an abstract name with exactly the path's length, so this makes
// both ends use the full address structure.  Requires fitsSocketPathField.
std::string socketPathField(const std::string& name);

}  // namespace rpc

#endif
