// Reading a checked regular file whole, with a size bound.
#include "support/read_file/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fileio {
namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "of an unknown kind";
}

std::string tooLarge(size_t limit) { return "larger than " + std::to_string(limit) + " bytes"; }

// Reads until end of file, at most limit bytes: the file may grow after
// fstat looked at it.
bool readAll(int fd, size_t limit, std::string& text, std::string& reason) {
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (text.size() + static_cast<size_t>(n) > limit) {
            reason = tooLarge(limit);
            return false;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

bool readOpened(int fd, size_t limit, std::string& text, std::string& reason) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = std::string("not a regular file (") + kindOf(info.st_mode) + ")";
        return false;
    }
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        reason = tooLarge(limit);
        return false;
    }
    text.reserve(static_cast<size_t>(info.st_size));
    return readAll(fd, limit, text, reason);
}

}  // namespace

bool readRegularFile(const std::string& path, size_t limit, std::string& text,
                     std::string& reason) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer; for a regular file it changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    std::string read;
    const bool ok = readOpened(fd, limit, read, reason);
    ::close(fd);
    if (ok) text = std::move(read);
    return ok;
}

}  // namespace fileio
