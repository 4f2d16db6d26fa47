// Writing every byte of a text, through short writes and signals.
#include "support/write_all/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace fileio {

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            // No progress and no reason: trying again could loop for ever.
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

}  // namespace fileio
