// The one way the daemon writes a file: the whole text goes to a temporary
// file created exclusively in the target's directory, which then replaces
// the target by a rename.  A reader never sees half a file, two daemons
// writing one file never trip over each other's temporary, and a link that
// another user planted in a directory they can write to is never followed:
// the temporary gets a fresh unpredictable name (O_EXCL, O_NOFOLLOW), and a
// target that exists and is not a regular file is refused.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_ATOMIC_FILE_H
#define MARLET_TOOLS_PTPD_WRAPPER_ATOMIC_FILE_H

#include <stdexcept>
#include <string>

namespace ptpd {

// Whether the text must be on disk before the file replaces the target: for
// a file meant to outlive a crash, not for one rewritten at every change.
enum class FileSync { none, beforeRename };

// what() is "cannot write <path>: <reason>".
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const std::string& path, const std::string& reason)
        : std::runtime_error("cannot write " + path + ": " + reason), reason_(reason) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Replaces the file at path with text, mode 0644.  Throws FileWriteError;
// the target is then unchanged and no temporary file is left.
void writeFileAtomically(const std::string& path, const std::string& text, FileSync sync);

}  // namespace ptpd

#endif
