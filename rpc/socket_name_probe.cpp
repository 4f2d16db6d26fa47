// A bind and its release, to learn whether and why a name is taken.
#include "rpc/socket_name_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace rpc {

int socketNameBindError(const std::string& pathField) {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (pathField.size() > sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, pathField.data(), pathField.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + pathField.size());
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return errno;
    const int error =
        bind(probe, reinterpret_cast<struct sockaddr*>(&address), length) == 0 ? 0 : errno;
    // An abstract name is free again as soon as its socket is closed.
    close(probe);
    return error;
}

}  // namespace rpc
