// Another local user for tests of the daemon's files: a directory that user
// owns, and file-system steps taken as that user (uid and gid 65534) by a
// child process, as a hostile user on the same machine would take them.
// Needs root; callers skip without it.
#ifndef MARLET_TESTS_COMMON_OTHER_USER_H
#define MARLET_TESTS_COMMON_OTHER_USER_H

#include <sys/types.h>

#include <functional>
#include <string>

namespace daemonfilestest {

constexpr uid_t otherUser = 65534;

// Why these tests cannot run here (not root), or empty when they can.
std::string otherUserUnavailableReason();

// Runs step in a child process that has become the other user; true when
// the step returned true there.
bool asOtherUser(const std::function<bool()>& step);

// Creates path (mode 0755) owned by the other user; its parent is made
// traversable for that user.  False when a step fails.
bool makeOtherUsersDirectory(const std::string& path);

// The other user plants a symbolic link at link pointing to target.
bool plantSymlink(const std::string& target, const std::string& link);

// A file of root's with mode 0600 and the given text, for a planted link to
// point at.
bool makeVictim(const std::string& path, const std::string& text);

// The whole content of a file, or "<unreadable>".
std::string contentOf(const std::string& path);

}  // namespace daemonfilestest

#endif
