// Writing a file through an exclusive temporary file and a rename, every
// step relative to the target's directory opened once.
#include "tools/ptpd_wrapper/base/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "support/write_all/write_all.h"

namespace ptpd {

namespace {

constexpr mode_t fileMode = 0644;
constexpr int temporaryNameAttempts = 100;

std::string errnoText(const std::string& step, int error) {
    return step + ": " + std::strerror(error);
}

// An open descriptor, closed when the object goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failing close (a full disk on NFS) is seen.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a fifo";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "of an unknown kind";
}

// Six characters another user cannot guess in advance.
std::string randomSuffix() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix =
            static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(::getpid());
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(mix >>= 5);
    }
    std::string suffix;
    for (unsigned char byte : bytes) suffix.push_back(alphabet[byte % (sizeof alphabet - 1)]);
    return suffix;
}

void refuseAnythingButARegularFile(int directory, const std::string& name,
                                   const std::string& path) {
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(info.st_mode)) {
            throw FileWriteError(
                path, std::string("it is not a regular file but ") + kindOf(info.st_mode));
        }
    } else if (errno != ENOENT) {
        throw FileWriteError(path, errnoText("stat", errno));
    }
}

// Creates ".<name>.XXXXXX" next to the target; sets temporaryName.
int createTemporary(int directory, const std::string& name, const std::string& path,
                    std::string& temporaryName) {
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
        temporaryName = "." + name + "." + randomSuffix();
        int fd = ::openat(directory, temporaryName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
        if (fd >= 0) return fd;
        if (errno != EEXIST)
            throw FileWriteError(path, errnoText("create a temporary file", errno));
    }
    throw FileWriteError(path, "no free temporary file name");
}

// Fills the temporary file and closes it; the mode is set explicitly so
// that the daemon's umask does not decide who may read the file.
void fill(Descriptor& file, const std::string& text, FileSync sync, const std::string& path) {
    if (::fchmod(file.get(), fileMode) != 0) throw FileWriteError(path, errnoText("chmod", errno));
    if (!fileio::writeAll(file.get(), text)) throw FileWriteError(path, errnoText("write", errno));
    if (sync == FileSync::beforeRename && ::fsync(file.get()) != 0) {
        throw FileWriteError(path, errnoText("fsync", errno));
    }
    if (file.close() != 0) throw FileWriteError(path, errnoText("close", errno));
}

}  // namespace

void writeFileAtomically(const std::string& path, const std::string& text, FileSync sync) {
    const size_t slash = path.rfind('/');
    const std::string directoryPath = slash == std::string::npos ? "."
                                      : slash == 0               ? "/"
                                                                 : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        throw FileWriteError(path, "it names a directory");

    Descriptor directory(::open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) throw FileWriteError(path, errnoText("open " + directoryPath, errno));
    refuseAnythingButARegularFile(directory.get(), name, path);

    std::string temporaryName;
    Descriptor file(createTemporary(directory.get(), name, path, temporaryName));
    try {
        fill(file, text, sync, path);
        if (::renameat(directory.get(), temporaryName.c_str(), directory.get(), name.c_str()) !=
            0) {
            throw FileWriteError(path, errnoText("rename", errno));
        }
    } catch (...) {
        ::unlinkat(directory.get(), temporaryName.c_str(), 0);
        throw;
    }
    // The rename itself is on disk once the directory is.
    if (sync == FileSync::beforeRename) ::fsync(directory.get());
}

}  // namespace ptpd
