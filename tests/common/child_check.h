// The assertion of child roles: code that runs in a forked or re-executed
// child of a test, where gtest's assertions cannot reach the parent.  A
// failed check writes
//
//   FILE:LINE: Failure in a child: CHILD_CHECK(EXPRESSION)
//
// to standard error and ends the child with status childCheckFailed, so
// the parent's assertion on the child's exit fails with that line in the
// child's output, as any other failure reads.
//
//   CHILD_CHECK(trsubprocClient_initialize(id, number) == 0);
//
// Only write(2) and _exit(2) are called, both async-signal-safe: a check
// may run in a vfork child or after fork in a threaded process.  The child
// ends at once, without flushing stdio or running destructors: a role that
// printed what explains a failure flushes stdout before the check.
#ifndef MARLET_TESTS_CHILD_CHECK_H
#define MARLET_TESTS_CHILD_CHECK_H

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace testsupport {

// EX_SOFTWARE of <sysexits.h>; no role ends with it on its own.
constexpr int childCheckFailed = 70;

// Writes the whole message to standard error and ends the process.
[[noreturn]] inline void failChildCheck(const char* message) {
    std::size_t left = 0;
    while (message[left] != '\0') ++left;
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, message, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        message += written;
        left -= static_cast<std::size_t>(written);
    }
    _exit(childCheckFailed);
}

}  // namespace testsupport

#define MARLET_CHILD_CHECK_TEXT(text) #text
#define MARLET_CHILD_CHECK_LINE(line) MARLET_CHILD_CHECK_TEXT(line)

// The message is one literal, put together by the compiler: nothing is
// formatted or allocated when the check fails.
#define CHILD_CHECK(condition)                                                         \
    ((condition) ? static_cast<void>(0)                                                \
                 : ::testsupport::failChildCheck(__FILE__ ":" MARLET_CHILD_CHECK_LINE( \
                       __LINE__) ": Failure in a child: CHILD_CHECK(" #condition ")\n"))

#endif
