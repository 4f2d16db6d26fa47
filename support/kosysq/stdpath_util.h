// Reading a small file whole into a status-aware buffer.
#ifndef MARLET_KOSYSQ_STDPATH_UTIL_H
#define MARLET_KOSYSQ_STDPATH_UTIL_H

#include "marlet/koerr_status.h"
#include "support/kosysq/byte_buffer.h"

namespace kosysq {

// On success the buffer holds the file's bytes and one NUL after them.
// Failures set -52006 (cannot open) or -52008 (short read) with the errno
// and the file name in the details.  The open never blocks (a FIFO), and a
// file that is not regular (a directory, a FIFO, /dev/zero) is a read that
// got nothing: EISDIR for a directory, ESPIPE for the others.
void readWholeFile(const char* path, ByteBuffer& buffer, koerr_Status* status);

}  // namespace kosysq

#endif
