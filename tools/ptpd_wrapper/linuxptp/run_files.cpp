// Naming, creating and removing the linuxptp engine's generated files.
#include "tools/ptpd_wrapper/linuxptp/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

namespace ptpd::linuxptp {

namespace {

std::string fileNamePart(const std::string& name) {
    std::string part;
    for (char c : name) part.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return part.empty() ? std::to_string(getpid()) : part;
}

void makeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "mkdir " + prefix);
        }
        if (slash == std::string::npos) return;
    }
}

void writeAll(int fd, const std::string& text, const std::string& path) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) throw std::system_error(errno, std::generic_category(), "write " + path);
        done += static_cast<size_t>(written);
    }
}

}  // namespace

RunFiles::RunFiles(const std::string& runDirectory, const std::string& instanceName) {
    makeDirectories(runDirectory);
    // The process id keeps two daemons apart whose hosts gave them the same
    // instance name.
    std::string base = runDirectory + "/ptp4l-" + fileNamePart(instanceName) + "-" +
                       std::to_string(getpid());
    configFile_ = base + ".conf";
    serverSocket_ = base + ".sock";
    clientSocket_ = base + ".client";
}

RunFiles::~RunFiles() {
    ::unlink(configFile_.c_str());
    ::unlink(serverSocket_.c_str());
    ::unlink(clientSocket_.c_str());
}

void RunFiles::writeAtomically(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + temporary);
    try {
        writeAll(fd, text, temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "rename to " + path);
    }
}

}  // namespace ptpd::linuxptp
