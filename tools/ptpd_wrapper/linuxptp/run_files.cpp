// Naming, creating, checking and removing the linuxptp engine's generated
// files.
#include "tools/ptpd_wrapper/linuxptp/run_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "tools/ptpd_wrapper/base/run_directory.h"

namespace ptpd::linuxptp {

namespace {

const char* const runFileSuffixes[] = {".conf", ".sock", ".client", ".monitor"};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The pid in "<prefix><pid><suffix>", or 0 when name is not such a file.
pid_t pidOfRunFile(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    for (const char* suffix : runFileSuffixes) {
        if (!endsWith(name, suffix)) continue;
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - std::string(suffix).size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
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
    if (listing == nullptr)
        throw std::system_error(errno, std::generic_category(), "opendir " + runDirectory);
    while (dirent* entry = ::readdir(listing)) {
        const pid_t pid = pidOfRunFile(entry->d_name, prefix);
        if (pid > 0 && pid != ::getpid() && processEnded(pid))
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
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
