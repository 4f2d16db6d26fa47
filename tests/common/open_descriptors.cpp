// Listing and reading /proc/self/fd.
#include "tests/common/open_descriptors.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

std::vector<int> openDescriptors() {
    std::vector<int> fds;
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return fds;
    const int own = dirfd(directory);
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) fds.push_back(fd);
    }
    closedir(directory);
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::string descriptorTarget(int fd) {
    char target[256];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("closed");
}

}  // namespace testsupport
