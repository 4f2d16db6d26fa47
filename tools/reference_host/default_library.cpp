// The default plug-in path of the reference host; the build names both
// candidates (MARLET_BUILD_HOST_DIR, MARLET_LIBRARY_PATH and
// MARLET_INSTALLED_LIBRARY_FROM_BINDIR).
#include "tools/reference_host/default_library.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace refhost {
namespace {

std::string ownDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string executable(path, static_cast<size_t>(length));
    const size_t slash = executable.rfind('/');
    return slash == std::string::npos ? "" : executable.substr(0, slash);
}

// The kernel names the executable by its resolved path, so the build
// folder is compared resolved too.
bool isBuildDirectory(const std::string& directory) {
    char resolved[PATH_MAX];
    return realpath(MARLET_BUILD_HOST_DIR, resolved) != nullptr && directory == resolved;
}

}  // namespace

std::string defaultLibraryPath() {
    const std::string directory = ownDirectory();
    if (directory.empty() || isBuildDirectory(directory)) return MARLET_LIBRARY_PATH;
    return directory + "/" + MARLET_INSTALLED_LIBRARY_FROM_BINDIR;
}

}  // namespace refhost
