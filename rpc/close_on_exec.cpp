// Close-on-exec for descriptors opened by Thrift.
#include "rpc/close_on_exec.h"

#include <fcntl.h>

namespace rpc {

void setCloseOnExec(int fd) {
    if (fd < 0) return;
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace rpc
