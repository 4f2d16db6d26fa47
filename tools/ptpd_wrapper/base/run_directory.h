// The daemon's run directory: made when missing and refused when another
// user could replace or plant files in it.  Every file the daemon keeps
// there (the JSON status, an engine's sockets and configuration) waits for
// prepareRunDirectory.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_BASE_RUN_DIRECTORY_H
#define MARLET_TOOLS_PTPD_WRAPPER_BASE_RUN_DIRECTORY_H

#include <stdexcept>
#include <string>

namespace ptpd {

// The run directory is unfit: another user owns it or can write to it, so
// they could replace or plant files there.  what() begins "run directory ".
class RunDirectoryRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the run directory (and its missing parents) with mode 0755 and
// refuses it (RunDirectoryRefused) unless this process's user owns it and
// nobody else can write to it.  Throws std::system_error when the directory
// cannot be made.
void prepareRunDirectory(const std::string& runDirectory);

}  // namespace ptpd

#endif
