// Walking chronyd's socket path with the service user's permissions.
#include "tools/reference_host/preflight/chrony_socket_check.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace refhost::preflight {

namespace {

std::string startFix(const std::string& path) {
    return "start chronyd with \"refclock SOCK " + path + "\" (it creates the socket)";
}

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string componentsUpTo(const std::string& path, std::size_t end) {
    return end == 0 ? "/" : path.substr(0, end);
}

// The first directory on the way that the user cannot search, or empty.
std::string unsearchableDirectory(const std::string& path, const UserIdentity& user,
                                  std::string* error) {
    std::vector<std::string> directories;
    if (path[0] != '/') directories.push_back(".");
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
        directories.push_back(componentsUpTo(path, at));
    }
    for (const std::string& directory : directories) {
        struct stat status {};
        if (::stat(directory.c_str(), &status) != 0) {
            *error = directory + ": " + std::strerror(errno);
            return directory;
        }
        if (!permits(user, status.st_uid, status.st_gid, status.st_mode, 1)) return directory;
    }
    return "";
}

}  // namespace

bool lookUpUser(const std::string& name, UserIdentity* identity) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return false;
    }
    identity->uid = found->pw_uid;
    int count = 64;
    identity->groups.assign(static_cast<std::size_t>(count), 0);
    if (::getgrouplist(name.c_str(), found->pw_gid, identity->groups.data(), &count) < 0) {
        identity->groups.assign(static_cast<std::size_t>(count), 0);
        ::getgrouplist(name.c_str(), found->pw_gid, identity->groups.data(), &count);
    }
    identity->groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return true;
}

// The owner's bits apply to the owner, the group's to a member, the
// others' to the rest, each alone (as the kernel decides without a
// capability that overrides it).
bool permits(const UserIdentity& identity, uid_t owner, gid_t group, mode_t mode, unsigned wanted) {
    unsigned bits;
    if (identity.uid == owner) {
        bits = (mode >> 6) & 7;
    } else if (std::find(identity.groups.begin(), identity.groups.end(), group) !=
               identity.groups.end()) {
        bits = (mode >> 3) & 7;
    } else {
        bits = mode & 7;
    }
    return (bits & wanted) == wanted;
}

Finding checkChronySocket(const std::string& path, const std::string& userName) {
    Finding finding{"host", "chronySocket", Verdict::fail, "", ""};
    if (path.empty()) {
        finding.verdict = Verdict::ok;
        finding.detail = "no chrony socket configured; chronyd gets no samples";
        return finding;
    }
    UserIdentity user;
    if (!lookUpUser(userName, &user)) {
        finding.detail = "the service's user " + userName + " does not exist";
        finding.fix = "create the user or give the one the unit runs as";
        return finding;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        finding.detail = path + ": " + std::strerror(errno);
        finding.fix = startFix(path);
        return finding;
    }
    if (!S_ISSOCK(status.st_mode)) {
        finding.detail = path + " is not a socket";
        finding.fix = "remove it and " + startFix(path);
        return finding;
    }
    std::string error;
    const std::string blocked = unsearchableDirectory(path, user, &error);
    if (!blocked.empty()) {
        finding.detail = error.empty() ? "user " + userName + " cannot search " + blocked : error;
        finding.fix =
            "let " + userName + " search " + blocked + " (chmod o+x or a group of the user)";
        return finding;
    }
    if (!permits(user, status.st_uid, status.st_gid, status.st_mode, 2)) {
        finding.detail = "user " + userName + " cannot write " + path + " (owner " +
                         std::to_string(status.st_uid) + ", group " +
                         std::to_string(status.st_gid) + ", mode " + octalMode(status.st_mode) +
                         ")";
        finding.fix = "give the socket to " + userName + " or a group of it with write permission";
        return finding;
    }
    finding.verdict = Verdict::ok;
    finding.detail = path + " is a socket that " + userName + " may write";
    return finding;
}

}  // namespace refhost::preflight
