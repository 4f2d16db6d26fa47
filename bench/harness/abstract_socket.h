// Unix-domain stream sockets with abstract names, bound and connected the
// way the product's sessions are: the name padded with zero bytes to the
// whole 108-byte path field, and the full address structure passed.
#ifndef MARLET_BENCH_ABSTRACT_SOCKET_H
#define MARLET_BENCH_ABSTRACT_SOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

// A zero byte, then name, then zero bytes to the end of the path field.
std::string abstractPath(const std::string& name);

// The bytes of a product session's name: a zero byte, "marletSubproc", a
// zero byte, the instance ID in hexadecimal, "_", the instance number;
// padded like abstractPath.
std::string sessionPath(const void* trInstanceId, int32_t instance);
std::string hexInstanceId(const void* trInstanceId);

// Listening socket, or -1 with errno set.
int listenAt(const std::string& path);
// Connected socket, or -1 with errno set.
int connectTo(const std::string& path);

bool writeFully(int fd, const void* data, size_t size);
bool readFully(int fd, void* data, size_t size);

}  // namespace bench

#endif
