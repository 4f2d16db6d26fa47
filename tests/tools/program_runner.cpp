// Running a program with its standard output and error in two pipes, read
// by two threads so that neither pipe can fill up and stall the program.
#include "tests/tools/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>
#include <thread>

namespace programrunner {
namespace {

std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// In the child between fork and exec.
void prepareChild(const RunOptions& options, int out, int err) {
    if (options.ownProcessGroup) setpgid(0, 0);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        _exit(126);
    }
    if (options.closedStandardStreams) {
        for (int fd = 0; fd <= 2; ++fd) close(fd);
    } else {
        dup2(out, 1);
        dup2(err, 2);
    }
}

// With a group of its own, what the program started goes too: a child
// left holding the output pipes would keep the readers waiting.
void killAfterDeadline(pid_t pid, const RunOptions& options) {
    const auto end = std::chrono::steady_clock::now() + options.deadline;
    while (!hasEnded(pid) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!hasEnded(pid)) kill(options.ownProcessGroup ? -pid : pid, SIGKILL);
}

}  // namespace

bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

ProgramResult run(const std::string& path, const std::vector<std::string>& args,
                  const std::function<void(pid_t)>& whileRunning, const RunOptions& options) {
    ProgramResult result;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) return result;
    std::vector<std::string> argvText = {path};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        prepareChild(options, out[1], err[1]);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // Also here, so that the group exists before whileRunning signals it.
    if (pid > 0 && options.ownProcessGroup) setpgid(pid, pid);
    close(out[1]);
    close(err[1]);
    std::thread outputReader([&] { result.output = readAll(out[0]); });
    std::thread errorReader([&] { result.errors = readAll(err[0]); });
    if (pid > 0 && whileRunning) whileRunning(pid);
    if (pid > 0 && options.deadline.count() > 0) killAfterDeadline(pid, options);
    outputReader.join();
    errorReader.join();
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> linesContaining(const std::string& text, const std::string& fragment) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(fragment) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

}  // namespace programrunner
