// Starting and stopping ptp4l; the capability drop happens between fork and
// exec, so only async-signal-safe calls are made there.
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "tools/ptpd_wrapper/base/output_relay.h"

namespace ptpd::linuxptp {

namespace {

constexpr uint32_t sysTimeBit = 1u << CAP_SYS_TIME;  // CAP_SYS_TIME < 32: word 0

void writeError(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Removes CAP_SYS_TIME from every capability set.  no_new_privs keeps exec
// from granting it back (root's implicit file capabilities, file
// capabilities on the binary), so the outcome holds even where the bounding
// set cannot be changed for want of CAP_SETPCAP.
bool dropSysTime() {
    ::prctl(PR_CAPBSET_DROP, CAP_SYS_TIME, 0, 0, 0);
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~sysTimeBit;
    data[0].permitted &= ~sysTimeBit;
    data[0].inheritable &= ~sysTimeBit;
    if (::syscall(SYS_capset, &header, data) != 0) return false;
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

// ptp4l gets only standard input, output and error: a descriptor it
// inherited (the daemon's connection to the host, above all) would outlive
// the daemon for as long as ptp4l runs.
void closeInheritedDescriptors() {
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
    long limit = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) ::close(static_cast<int>(fd));
}

// outputFd and errorsFd are the relay's pipes, or -1 to keep the caller's.
[[noreturn]] void execChild(char* const* argv, int outputFd, int errorsFd) {
    // A session of its own: a Ctrl-C at the host's terminal, or a signal to
    // the daemon's process group, would otherwise end ptp4l behind the
    // daemon's back; the daemon stops ptp4l itself.
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    if (outputFd >= 0) ::dup2(outputFd, STDOUT_FILENO);
    if (errorsFd >= 0) ::dup2(errorsFd, STDERR_FILENO);
    closeInheritedDescriptors();
    if (!dropSysTime()) {
        writeError("ptpd_wrapper: cannot drop CAP_SYS_TIME for ptp4l\n");
        ::_exit(capabilityDropFailedExit);
    }
    ::execvp(argv[0], argv);
    writeError("ptpd_wrapper: cannot execute ");
    writeError(argv[0]);
    writeError(": ");
    writeError(std::strerror(errno));
    writeError("\n");
    ::_exit(127);
}

}  // namespace

Ptp4lProcess::Ptp4lProcess(const std::vector<std::string>& argv, const std::string& outputKey) {
    if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "empty command");
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    if (!outputKey.empty()) {
        const size_t slash = argv[0].rfind('/');
        relay_ = std::make_unique<OutputRelay>(
            outputKey, slash == std::string::npos ? argv[0] : argv[0].substr(slash + 1));
    }
    const int outputFd = relay_ ? relay_->childOutput() : -1;
    const int errorsFd = relay_ ? relay_->childErrors() : -1;
    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) execChild(pointers.data(), outputFd, errorsFd);
    if (!relay_) return;
    try {
        relay_->start();
    } catch (...) {
        // No object will own the child: it must not outlive the throw.
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw;
    }
}

Ptp4lProcess::~Ptp4lProcess() { stop(std::chrono::seconds(5)); }

bool Ptp4lProcess::running() {
    if (waitStatus_) return false;
    int status = 0;
    pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
        waitStatus_ = status;
        return false;
    }
    if (result < 0 && errno == ECHILD) {
        waitStatus_ = 0;  // collected elsewhere; nothing left to signal
        return false;
    }
    return true;
}

std::string Ptp4lProcess::exitDescription() const {
    if (!waitStatus_) return "";
    if (WIFEXITED(*waitStatus_))
        return "exited with status " + std::to_string(WEXITSTATUS(*waitStatus_));
    if (WIFSIGNALED(*waitStatus_))
        return "killed by signal " + std::to_string(WTERMSIG(*waitStatus_));
    return "ended";
}

std::string Ptp4lProcess::lastErrorLines() const { return relay_ ? relay_->lastErrorLines() : ""; }

void Ptp4lProcess::stop(std::chrono::milliseconds bound) {
    if (running()) {
        ::kill(pid_, SIGTERM);
        // A ptp4l held by SIGSTOP takes the SIGTERM only once it runs again.
        ::kill(pid_, SIGCONT);
        if (!waitFor(bound)) {
            ::kill(pid_, SIGKILL);
            waitFor(std::chrono::hours(1));
        }
    }
    if (relay_) relay_->finish();
}

bool Ptp4lProcess::waitFor(std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace ptpd::linuxptp
