// Writing a whole text to a descriptor: write(2) may take fewer bytes than
// it is given (a pipe, a full disk, a signal), so the rest is written again
// until every byte is out.  Shared by the programs (ptpd_wrapper and the
// reference host); each says in its own way what a failure means.
#ifndef MARLET_SUPPORT_WRITE_ALL_WRITE_ALL_H
#define MARLET_SUPPORT_WRITE_ALL_WRITE_ALL_H

#include <string>

namespace fileio {

// True once every byte of text is written.  A write interrupted by a signal
// is tried again; any other failure gives false with errno saying why (EIO
// for a write that took nothing).
bool writeAll(int fd, const std::string& text);

}  // namespace fileio

#endif
