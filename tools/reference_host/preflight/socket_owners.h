// Which processes hold a socket, by the socket's inode: the links
// /proc/PID/fd/N -> "socket:[INODE]".  Only processes whose fd folder can
// be read are found; the rest stay unnamed.
#ifndef MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_SOCKET_OWNERS_H
#define MARLET_TOOLS_REFERENCE_HOST_PREFLIGHT_SOCKET_OWNERS_H

#include <dirent.h>

#include <string>

namespace refhost::preflight {

// Closes a directory stream held in a std::unique_ptr.
struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// "NAME (pid PID)" of each process holding the socket, joined by ", ";
// empty when none can be seen.  procRoot is "/proc" but for tests.
std::string socketOwners(unsigned long inode, const std::string& procRoot = "/proc");

// The process's command name from procRoot/PID/comm, empty when unreadable.
std::string processName(const std::string& procRoot, const std::string& pid);

}  // namespace refhost::preflight

#endif
