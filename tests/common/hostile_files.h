// Files a reader of configuration files must refuse, made in a test's
// scratch folder: a directory, a FIFO that no one writes, /dev/zero, and a
// regular file one byte over the bound.  Each comes with the reason the
// shared checked read gives for it.
#ifndef MARLET_TESTS_COMMON_HOSTILE_FILES_H
#define MARLET_TESTS_COMMON_HOSTILE_FILES_H

#include <cstddef>
#include <string>
#include <vector>

#include "tests/common/temporary_directory.h"

namespace testsupport {

struct HostileFile {
    std::string what;
    std::string path;
    std::string reason;
};

// Empty when one of them could not be made.
std::vector<HostileFile> hostileFiles(const TemporaryDirectory& dir, size_t limit);

// A regular file of root's, mode 0600, in a directory the other user
// (uid 65534) may enter, so that user's read fails for want of permission;
// empty when it could not be made.
std::string fileOnlyRootReads(const TemporaryDirectory& dir, const std::string& text);

}  // namespace testsupport

#endif
