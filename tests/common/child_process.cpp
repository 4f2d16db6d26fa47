// Re-executes the test binary as a child in a named role.
#include "tests/common/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

namespace testsupport {
namespace {

std::map<std::string, ChildRole>& roles() {
    static std::map<std::string, ChildRole> registered;
    return registered;
}

const char roleFlag[] = "--marlet-child-role=";
const char daemonRoleVariable[] = "MARLET_TEST_DAEMON_ROLE";

std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::string testBinaryPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool registerChildRole(const char* name, ChildRole role) {
    roles()[name] = role;
    return true;
}

ChildResult runChildRole(const std::string& role, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
    ChildResult result;
    char logPath[] = "/tmp/marlet-child-syslog-XXXXXX";
    int logFd = mkstemp(logPath);
    if (logFd >= 0) close(logFd);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;

    std::vector<std::string> argvText = {"/proc/self/exe", roleFlag + role};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> childArgv;
    for (std::string& arg : argvText) childArgv.push_back(arg.data());
    childArgv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        setenv("MARLET_TEST_SYSLOG_FILE", logPath, 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execv("/proc/self/exe", childArgv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    result.output = readAll(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.syslog = readLines(logPath);
    unlink(logPath);
    return result;
}

pid_t startChildRole(const std::string& role, const std::vector<std::string>& args,
                     const ChildSetup& setup) {
    std::vector<std::string> argvText = {"/proc/self/exe", roleFlag + role};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> childArgv;
    for (std::string& arg : argvText) childArgv.push_back(arg.data());
    childArgv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        if (setup.ownProcessGroup) setpgid(0, 0);
        if (setup.standardStreamsClosed) {
            for (int fd = 0; fd <= 2; ++fd) close(fd);
        }
        execv("/proc/self/exe", childArgv.data());
        _exit(127);
    }
    return pid;
}

int waitForChild(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runChildRoleIfRequested(int argc, char** argv, bool* ran) {
    *ran = false;
    std::string name;
    if (argc >= 2 && std::strncmp(argv[1], roleFlag, sizeof roleFlag - 1) == 0) {
        name = argv[1] + sizeof roleFlag - 1;
        --argc;
        ++argv;
    } else if (argc >= 2 && std::strcmp(argv[1], "instID") == 0 &&
               std::getenv(daemonRoleVariable) != nullptr) {
        // Started by the plug-in in place of the PTP daemon: the role gets
        // the daemon's whole command line.
        name = std::getenv(daemonRoleVariable);
    } else {
        return 0;
    }
    *ran = true;
    auto found = roles().find(name);
    if (found == roles().end()) {
        std::fprintf(stderr, "unknown child role %s\n", name.c_str());
        return 127;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = found->second(args);
    std::fflush(nullptr);
    return code;
}

}  // namespace testsupport
