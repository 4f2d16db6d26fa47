// Keeps a descriptor out of the programs this process executes.  Thrift
// opens its sockets without close-on-exec.
#ifndef MARLET_RPC_CLOSE_ON_EXEC_H
#define MARLET_RPC_CLOSE_ON_EXEC_H

namespace rpc {

void setCloseOnExec(int fd);

}  // namespace rpc

#endif
