// Reading a whole file that a program is told to read (a configuration, a
// linuxptp file, a host configuration).  The path comes from an
// administrator or a user, so it may name anything: a directory, a FIFO
// whose open would block until a writer comes, /dev/zero that never ends.
// The file is opened without blocking, must be a regular file, and must not
// be larger than the bound its caller gives; a failed read is a failure,
// never an empty text.  Shared by ptpd_wrapper and the reference host; each
// says in its own words what a refusal means.
#ifndef MARLET_SUPPORT_READ_FILE_READ_FILE_H
#define MARLET_SUPPORT_READ_FILE_READ_FILE_H

#include <cstddef>
#include <string>

namespace fileio {

// The bound for every configuration file the programs read.
constexpr size_t maximumConfigurationBytes = 1024 * 1024;

// Reads the regular file at path whole into text.  False when it cannot:
// reason then says why without the path ("Permission denied", "not a
// regular file (a directory)", "larger than 1048576 bytes") and text is
// unchanged.
bool readRegularFile(const std::string& path, size_t limit, std::string& text, std::string& reason);

}  // namespace fileio

#endif
