// Descriptors 0, 1 and 2 of a process that loads the library.  A host
// started with them closed would otherwise see the first descriptors the
// library or Thrift creates (a session's wake-up socket pair, its
// listening socket) take those numbers, and every daemon would inherit
// them as its standard streams: a daemon's first line of output would
// wake a session's accept loop, and its next write would end it with
// SIGPIPE.  The daemon's start cannot tell whose a descriptor is, so they
// are made safe here, when the library loads, before anything else of it
// runs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/load_order.h"

namespace {

void openNullDeviceIfClosed(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
    // The lowest free number is this one, as the lower ones are open.
    const int opened = open("/dev/null", O_RDWR);
    // Another thread of the host took the number meanwhile: it is open.
    if (opened >= 0 && opened != fd) close(opened);
}

}  // namespace

// Named in the plug-in's link interface, so that a program linking the
// plug-in's archive statically gets it too.
extern "C" __attribute__((constructor(MARLET_INIT_STANDARD_STREAMS))) void
marlet_openClosedStandardStreams() {
    const int saved = errno;
    for (int fd = 0; fd <= 2; ++fd) openNullDeviceIfClosed(fd);
    errno = saved;
}
