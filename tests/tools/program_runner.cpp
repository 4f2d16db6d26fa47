// Running a program with its standard output and error in two pipes, read
// by two threads so that neither pipe can fill up and stall the program.
#include "tests/tools/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

ProgramResult run(const std::string& path, const std::vector<std::string>& args,
                  const std::function<void(pid_t)>& whileRunning) {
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
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    std::thread outputReader([&] { result.output = readAll(out[0]); });
    std::thread errorReader([&] { result.errors = readAll(err[0]); });
    if (pid > 0 && whileRunning) whileRunning(pid);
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
