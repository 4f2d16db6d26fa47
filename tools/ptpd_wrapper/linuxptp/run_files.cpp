// Naming, creating, checking and removing the linuxptp engine's generated
// files.
#include "tools/ptpd_wrapper/linuxptp/run_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace ptpd::linuxptp {

namespace {

constexpr mode_t runDirectoryMode = 0755;
const char* const runFileSuffixes[] = {".conf", ".sock", ".client", ".monitor"};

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
    if (!S_ISDIR(info.st_mode)) throw RunDirectoryRefused("run directory " + path + " is not a directory");
    if (info.st_uid != ::geteuid()) {
        throw RunDirectoryRefused("run directory " + path + " belongs to uid " +
                                  std::to_string(info.st_uid) + ", not to this daemon's uid " +
                                  std::to_string(::geteuid()));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw RunDirectoryRefused("run directory " + path + " can be written by other users (mode " +
                                  mode + ")");
    }
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The pid in "<prefix><pid><suffix>", or 0 when name is not such a file.
pid_t pidOfRunFile(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    for (const char* suffix : runFileSuffixes) {
        if (!endsWith(name, suffix)) continue;
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - std::string(suffix).size());
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return 0;
        }
        return static_cast<pid_t>(std::atol(digits.c_str()));
    }
    return 0;
}

bool processEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A daemon killed with SIGKILL could not remove its files; its successor
// for the same instance does.  Files of a process that still runs (or that
// belongs to another user: EPERM) are left alone.
void removeFilesOfEndedDaemons(const std::string& runDirectory, const std::string& prefix) {
    DIR* listing = ::opendir(runDirectory.c_str());
    if (listing == nullptr) throw std::system_error(errno, std::generic_category(), "opendir " + runDirectory);
    while (dirent* entry = ::readdir(listing)) {
        const pid_t pid = pidOfRunFile(entry->d_name, prefix);
        if (pid > 0 && pid != ::getpid() && processEnded(pid)) ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

std::string runFilePrefix(const std::string& key) { return "ptp4l-" + key + "-"; }

// The process id keeps two daemons apart whose hosts both run an instance
// with this key.
std::string runFileBase(const std::string& runDirectory, const std::string& key, long pid) {
    return runDirectory + "/" + runFilePrefix(key) + std::to_string(pid);
}

}  // namespace

void prepareRunDirectory(const std::string& runDirectory) {
    makeDirectories(runDirectory);
    checkRunDirectory(runDirectory);
}

std::string managementSocketPath(const std::string& runDirectory, const std::string& key, long pid) {
    return runFileBase(runDirectory, key, pid) + runFileSuffixes[1];
}

RunFiles::RunFiles(const std::string& runDirectory, const std::string& key) {
    prepareRunDirectory(runDirectory);
    removeFilesOfEndedDaemons(runDirectory, runFilePrefix(key));
    const std::string base = runFileBase(runDirectory, key, ::getpid());
    configFile_ = base + runFileSuffixes[0];
    serverSocket_ = base + runFileSuffixes[1];
    clientSocket_ = base + runFileSuffixes[2];
    monitorSocket_ = base + runFileSuffixes[3];
}

RunFiles::~RunFiles() {
    ::unlink(configFile_.c_str());
    ::unlink(serverSocket_.c_str());
    ::unlink(clientSocket_.c_str());
    ::unlink(monitorSocket_.c_str());
}

}  // namespace ptpd::linuxptp
