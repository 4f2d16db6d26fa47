// The hostile files of a reader's table of cases.
#include "tests/common/hostile_files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

std::vector<HostileFile> hostileFiles(const TemporaryDirectory& dir, size_t limit) {
    const std::string directory = dir.makeDirectory("a-directory");
    const std::string fifo = dir.file("a-fifo");
    if (directory.empty() || ::mkfifo(fifo.c_str(), 0600) != 0) return {};
    const std::string large = dir.write("too-large", std::string(limit + 1, '#'));
    return {
        {"directory", directory, "not a regular file (a directory)"},
        {"FIFO without a writer", fifo, "not a regular file (a FIFO)"},
        {"/dev/zero", "/dev/zero", "not a regular file (a character device)"},
        {"one byte over the bound", large, "larger than " + std::to_string(limit) + " bytes"},
    };
}

std::string fileOnlyRootReads(const TemporaryDirectory& dir, const std::string& text) {
    // The scratch folder is root's own (0700): the other user must be able
    // to reach the file to be refused by its mode.
    if (::chmod(dir.path().c_str(), 0711) != 0) return "";
    const std::string path = dir.write("root-only", text);
    if (::chmod(path.c_str(), 0600) != 0 || ::chown(path.c_str(), 0, 0) != 0) return "";
    return path;
}

}  // namespace testsupport
