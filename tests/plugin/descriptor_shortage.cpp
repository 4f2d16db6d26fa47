// Taking every descriptor a process may open.
#include "tests/plugin/descriptor_shortage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace testsupport {
namespace {

// Lowers the soft descriptor limit to one above the highest open descriptor found, but at least
// 64, then opens the null device until an open fails. The destructor closes those descriptors and
// restores the saved limit.
int highestOpenDescriptor() {
    int highest = 2;
    for (int fd = 3; fd < 4096; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    return highest;
}

}  // namespace

DescriptorShortage::DescriptorShortage() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    // Room enough for the daemon, which starts with descriptors 0 to 2.
    const rlim_t limit = static_cast<rlim_t>(std::max(highestOpenDescriptor() + 1, 64));
    const struct rlimit lowered = {limit, saved_.rlim_max};
    setrlimit(RLIMIT_NOFILE, &lowered);
    // Each open takes the lowest free number, so gaps between descriptors already open are filled
    // too.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
}

DescriptorShortage::~DescriptorShortage() {
    for (int fd : fillers_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
}

bool DescriptorShortage::exhausted() const {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    close(fd);
    return false;
}

}  // namespace testsupport
