// Scanning /proc for the holders of a socket.
#include "tools/reference_host/preflight/socket_owners.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <memory>

namespace refhost::preflight {

namespace {

bool isNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

bool holdsSocket(const std::string& fdFolder, const std::string& link) {
    std::unique_ptr<DIR, DirectoryCloser> fds(::opendir(fdFolder.c_str()));
    if (!fds) return false;
    char target[64];
    while (const dirent* entry = ::readdir(fds.get())) {
        if (!isNumber(entry->d_name)) continue;
        const std::string path = fdFolder + "/" + entry->d_name;
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length > 0 &&
            link.compare(0, std::string::npos, target, static_cast<std::size_t>(length)) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string processName(const std::string& procRoot, const std::string& pid) {
    std::ifstream comm(procRoot + "/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string socketOwners(unsigned long inode, const std::string& procRoot) {
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    std::unique_ptr<DIR, DirectoryCloser> processes(::opendir(procRoot.c_str()));
    if (!processes) return "";
    std::string owners;
    while (const dirent* entry = ::readdir(processes.get())) {
        if (!isNumber(entry->d_name)) continue;
        if (!holdsSocket(procRoot + "/" + entry->d_name + "/fd", link)) continue;
        std::string name = processName(procRoot, entry->d_name);
        if (name.empty()) name = "?";
        if (!owners.empty()) owners += ", ";
        owners += name + " (pid " + entry->d_name + ")";
    }
    return owners;
}

}  // namespace refhost::preflight
