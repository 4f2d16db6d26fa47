// A child process that gives up root for the other user's uid and gid.
#include "tests/common/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <libgen.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "tests/common/child_check.h"

namespace daemonfilestest {

std::string otherUserUnavailableReason() {
    return geteuid() == 0 ? "" : "needs root to act as another user (uid 65534)";
}

bool asOtherUser(const std::function<bool()>& step) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        CHILD_CHECK(setgroups(0, nullptr) == 0 && setgid(otherUser) == 0 && setuid(otherUser) == 0);
        CHILD_CHECK(geteuid() == otherUser);
        // The step's answer is the child's result, not a failure of its own.
        _exit(step() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool makeOtherUsersDirectory(const std::string& path) {
    std::string copy = path;
    const std::string parent = dirname(&copy[0]);
    struct stat info {};
    if (stat(parent.c_str(), &info) != 0 ||
        chmod(parent.c_str(), (info.st_mode & 07777) | 0111) != 0) {
        return false;
    }
    return mkdir(path.c_str(), 0755) == 0 && chown(path.c_str(), otherUser, otherUser) == 0 &&
           chmod(path.c_str(), 0755) == 0;
}

bool plantSymlink(const std::string& target, const std::string& link) {
    return asOtherUser([&] { return symlink(target.c_str(), link.c_str()) == 0; });
}

bool makeVictim(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written && chmod(path.c_str(), 0600) == 0;
}

std::string contentOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "<unreadable>";
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace daemonfilestest
