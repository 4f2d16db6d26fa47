// Creating and checking the daemon's run directory.
#include "tools/ptpd_wrapper/base/run_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace ptpd {

namespace {

constexpr mode_t runDirectoryMode = 0755;

void makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), runDirectoryMode) == 0) {
        // Whatever the umask: ptp4l's files are for anyone on the machine to read.
        ::chmod(path.c_str(), runDirectoryMode);
    } else if (errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "mkdir " + path);
    }
}

void makeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        makeDirectory(path.substr(0, slash));
        if (slash == std::string::npos) return;
    }
}

// Another user who owns the directory, or may write to it, could rename,
// replace or plant files there while ptp4l and the engine use them.
void checkRunDirectory(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw std::system_error(errno, std::generic_category(), "stat " + path);
    }
    if (!S_ISDIR(info.st_mode))
        throw RunDirectoryRefused("run directory " + path + " is not a directory");
    if (info.st_uid != ::geteuid()) {
        throw RunDirectoryRefused("run directory " + path + " belongs to uid " +
                                  std::to_string(info.st_uid) + ", not to this daemon's uid " +
                                  std::to_string(::geteuid()));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw RunDirectoryRefused("run directory " + path +
                                  " can be written by other users (mode " + mode + ")");
    }
}

}  // namespace

void prepareRunDirectory(const std::string& runDirectory) {
    makeDirectories(runDirectory);
    checkRunDirectory(runDirectory);
}

}  // namespace ptpd
