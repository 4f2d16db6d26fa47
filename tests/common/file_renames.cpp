// Renames counted through inotify.
#include "tests/common/file_renames.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

FileRenames::FileRenames(const std::vector<std::string>& folders)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& folder : folders) {
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
}

FileRenames::~FileRenames() {
    if (fd_ >= 0) close(fd_);
}

// Taken as they come: inotify merges an event into an identical one that
// is still queued, so a queue left to fill would undercount.
void FileRenames::countUntil(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0) return;
    do {
        pollfd entry{fd_, POLLIN, 0};
        poll(&entry, 1, 100);
        take();
    } while (std::chrono::steady_clock::now() < deadline);
}

void FileRenames::take() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0) ++counts_[event->name];
            at += sizeof(inotify_event) + event->len;
        }
    }
}

int FileRenames::of(const std::string& name) const {
    const auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
}

}  // namespace testsupport
