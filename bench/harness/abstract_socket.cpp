// Socket helpers of the raw figures: nothing of the product runs here.
#include "bench/harness/abstract_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bench {
namespace {

const size_t pathFieldSize = sizeof(sockaddr_un::sun_path);

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), pathFieldSize));
    return address;
}

}  // namespace

std::string abstractPath(const std::string& name) {
    std::string path(1, '\0');
    path += name;
    path.resize(pathFieldSize, '\0');
    return path;
}

std::string hexInstanceId(const void* trInstanceId) {
    char text[2 * sizeof(unsigned long) + 1];
    std::snprintf(text, sizeof text, "%lx", reinterpret_cast<unsigned long>(trInstanceId));
    return text;
}

std::string sessionPath(const void* trInstanceId, int32_t instance) {
    std::string name("marletSubproc");
    name.push_back('\0');
    name += hexInstanceId(trInstanceId) + "_" + std::to_string(instance);
    return abstractPath(name);
}

int listenAt(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_un address = addressOf(path);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 128) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_un address = addressOf(path);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool writeFully(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = send(fd, next, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool readFully(int fd, void* data, size_t size) {
    char* next = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = recv(fd, next, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        next += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace bench
