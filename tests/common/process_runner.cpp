// Starting a child with chosen descriptors, and one reader thread that
// drains its piped output and errors so that neither pipe can fill up and
// stall it while the test does something else.
#include "tests/common/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testsupport {
namespace {

// Everything the child needs, made before fork: between fork and exec it
// makes only async-signal-safe calls, since the test may have threads.
struct Launch {
    std::vector<std::string> argumentText;
    std::vector<std::string> environmentText;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int sources[3] = {-1, -1, -1};  // what descriptors 0, 1 and 2 become; -1: closed
    int highestDescriptor = 1024;   // where closing the rest ends without close_range
};

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> environmentWith(const Environment& settings) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : settings) {
            replaced = replaced || text.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) entries.push_back(text);
    }
    for (const auto& [name, value] : settings) entries.push_back(name + "=" + value);
    return entries;
}

struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    bool open() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        readEnd = ends[0];
        writeEnd = ends[1];
        return true;
    }
    void closeBoth() {
        for (int* fd : {&readEnd, &writeEnd}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }
};

// The descriptor of the test that becomes descriptor target of the child.
int sourceFor(const Stream& stream, int target, const Pipe& pipe) {
    switch (stream.kind) {
    case Stream::Kind::inherited:
        return target;
    case Stream::Kind::closed:
        return -1;
    case Stream::Kind::pipe:
        return target == 0 ? pipe.readEnd : pipe.writeEnd;
    case Stream::Kind::descriptor:
        return stream.fd;
    case Stream::Kind::sameAsOutput:
        return -1;  // resolved by the caller
    }
    return -1;
}

void closeDescriptorsFrom(int first, int highest) {
    if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    for (int fd = first; fd <= highest; ++fd) close(fd);
}

[[noreturn]] void becomeChild(const Launch& launch, const ProcessSetup& setup) {
    if (setup.ownProcessGroup) setpgid(0, 0);
    if (!setup.workingDirectory.empty() && chdir(setup.workingDirectory.c_str()) != 0) _exit(126);
    // Copies above 2 first, so that placing one cannot overwrite another.
    int copies[3];
    for (int fd = 0; fd < 3; ++fd) {
        copies[fd] = launch.sources[fd] >= 0 ? fcntl(launch.sources[fd], F_DUPFD_CLOEXEC, 3) : -1;
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (copies[fd] >= 0) {
            dup2(copies[fd], fd);
        } else {
            close(fd);
        }
    }
    closeDescriptorsFrom(3, launch.highestDescriptor);
    // A script another thread of the test has just written may still be
    // open for writing in a child forked meanwhile, until that child closes
    // its descriptors: the kernel then refuses the exec (ETXTBSY) for a
    // moment, which would read as a program that is not there.
    for (int attempt = 0; attempt < 200; ++attempt) {
        execve(launch.argv[0], launch.argv.data(), launch.envp.data());
        if (errno != ETXTBSY) break;
        const timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
    _exit(127);
}

}  // namespace

int exitStatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const ProcessSetup& setup)
    : ownProcessGroup_(setup.ownProcessGroup) {
    Launch launch;
    launch.argumentText = {path};
    launch.argumentText.insert(launch.argumentText.end(), args.begin(), args.end());
    launch.environmentText = environmentWith(setup.environment);
    launch.argv = pointersTo(launch.argumentText);
    launch.envp = pointersTo(launch.environmentText);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        launch.highestDescriptor = static_cast<int>(limit.rlim_cur);
    }

    Pipe pipes[3];
    const Stream* streams[3] = {&setup.input, &setup.output, &setup.errors};
    for (int fd = 0; fd < 3; ++fd) {
        if (streams[fd]->kind == Stream::Kind::pipe && !pipes[fd].open()) {
            for (Pipe& pipe : pipes) pipe.closeBoth();
            return;
        }
        launch.sources[fd] = sourceFor(*streams[fd], fd, pipes[fd]);
    }
    if (setup.errors.kind == Stream::Kind::sameAsOutput) launch.sources[2] = launch.sources[1];
    stopReading_ = eventfd(0, EFD_CLOEXEC);

    pid_ = fork();
    if (pid_ == 0) becomeChild(launch, setup);
    // Also here, so that the group exists before the test signals it.
    if (pid_ > 0 && ownProcessGroup_) setpgid(pid_, pid_);
    for (int childEnd : {pipes[0].readEnd, pipes[1].writeEnd, pipes[2].writeEnd}) {
        if (childEnd >= 0) close(childEnd);
    }
    input_ = pipes[0].writeEnd;
    output_ = pipes[1].readEnd;
    errors_ = pipes[2].readEnd;
    if (pid_ <= 0) {
        closeInput();
        for (int fd : {output_, errors_}) {
            if (fd >= 0) close(fd);
        }
        output_ = errors_ = -1;
    }
    outputEnded_ = output_ < 0;
    if (output_ >= 0 || errors_ >= 0) reader_ = std::thread([this] { readStreams(); });
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (started() && !collected_) {
        kill(SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (reader_.joinable()) {
        const uint64_t one = 1;
        if (write(stopReading_, &one, sizeof one) < 0) {
            // The reader then ends with the streams; nothing else to do.
        }
        reader_.join();
    }
    if (stopReading_ >= 0) close(stopReading_);
}

bool ChildProcess::hasEnded() const { return collected_ || testsupport::hasEnded(pid_); }

void ChildProcess::writeInput(const std::string& text) {
    size_t written = 0;
    while (input_ >= 0 && written < text.size()) {
        const ssize_t n = write(input_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<size_t>(n);
    }
}

void ChildProcess::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

bool ChildProcess::readLine(std::string* line, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t end = std::string::npos;
    const bool found = changed_.wait_for(lock, timeout, [&] {
        end = outputText_.find('\n', linesRead_);
        return end != std::string::npos || outputEnded_;
    });
    if (!found || end == std::string::npos) return false;
    *line = outputText_.substr(linesRead_, end - linesRead_);
    linesRead_ = end + 1;
    return true;
}

std::vector<std::string> ChildProcess::readLines(std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    std::string line;
    while (readLine(&line, timeout)) lines.push_back(line);
    return lines;
}

int ChildProcess::wait() {
    if (started() && !collected_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        collect(status);
    }
    if (reader_.joinable()) reader_.join();
    return exitStatus_;
}

int ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (started() && !hasEnded() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool ended = hasEnded();
    if (!ended) kill(SIGKILL);
    const int status = wait();
    return ended ? status : -1;
}

void ChildProcess::kill(int signal) {
    if (started() && !collected_) ::kill(ownProcessGroup_ ? -pid_ : pid_, signal);
}

std::string ChildProcess::output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputText_;
}

std::string ChildProcess::errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorsText_;
}

void ChildProcess::collect(int waitStatus) {
    exitStatus_ = exitStatusOf(waitStatus);
    collected_ = true;
}

void ChildProcess::readStreams() {
    while (output_ >= 0 || errors_ >= 0) {
        pollfd entries[] = {{stopReading_, POLLIN, 0}, {output_, POLLIN, 0}, {errors_, POLLIN, 0}};
        if (poll(entries, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (entries[0].revents != 0) break;
        for (int i = 1; i < 3; ++i) {
            int& fd = i == 1 ? output_ : errors_;
            if (fd < 0 || entries[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (n > 0) {
                (i == 1 ? outputText_ : errorsText_).append(chunk, static_cast<size_t>(n));
            } else {
                close(fd);
                fd = -1;
                outputEnded_ = output_ < 0;
            }
            changed_.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (int* fd : {&output_, &errors_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    outputEnded_ = true;
    changed_.notify_all();
}

std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (name.find('/') != std::string::npos || path == nullptr) return name;
    std::string directories = path;
    for (size_t start = 0; start <= directories.size();) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        const std::string directory = end == start ? "." : directories.substr(start, end - start);
        const std::string candidate = directory + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return name;
}

ProgramResult run(const std::string& path, const std::vector<std::string>& args,
                  const std::function<void(pid_t)>& whileRunning, const RunOptions& options) {
    ProgramResult result;
    ChildProcess child(path, args, options);
    if (!child.started()) return result;
    if (whileRunning) whileRunning(child.pid());
    if (options.deadline.count() > 0) child.waitFor(options.deadline);
    result.exitStatus = child.wait();
    result.output = child.output();
    result.errors = child.errors();
    return result;
}

}  // namespace testsupport
