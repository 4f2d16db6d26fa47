// Marking the daemon's output lines: its own standard streams, and the
// relay of a child's.
#include "tools/ptpd_wrapper/base/output_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "support/write_all/write_all.h"

namespace ptpd {

namespace {

// ---- the daemon's own streams

// A stdio stream over descriptor fd that puts the prefix before each line.
// It keeps no text of its own: stdio hands it whole lines (the stream is
// line-buffered), and each is written with one write, so that the lines of
// several daemons on one pipe do not cut into each other.  stdio calls it
// under the stream's lock; the mutex makes that order visible to tools
// that do not see glibc's lock (ThreadSanitizer).
struct PrefixedStream {
    int fd;
    std::string prefix;
    std::mutex mutex;
    bool atLineStart = true;
};

ssize_t writePrefixed(void* cookie, const char* data, size_t size) {
    auto* stream = static_cast<PrefixedStream*>(cookie);
    std::lock_guard<std::mutex> lock(stream->mutex);
    std::string text;
    text.reserve(size + stream->prefix.size());
    for (size_t i = 0; i < size; ++i) {
        if (stream->atLineStart) text += stream->prefix;
        text += data[i];
        stream->atLineStart = data[i] == '\n';
    }
    return fileio::writeAll(stream->fd, text) ? static_cast<ssize_t>(size) : -1;
}

// The streams' states, never freed: the streams are flushed at exit after
// every destructor has run.  Held here, they are reachable to a leak
// checker (the stream itself holds its cookie where it does not look).
PrefixedStream* streamStates[2] = {nullptr, nullptr};

FILE* prefixedStream(int fd, const std::string& prefix) {
    PrefixedStream*& cookie = streamStates[fd == STDOUT_FILENO ? 0 : 1];
    if (cookie == nullptr) {
        cookie = new PrefixedStream{fd, prefix, {}, true};
    } else {
        cookie->prefix = prefix;  // called again, before any thread as the first time
    }
    cookie_io_functions_t functions{};
    functions.write = writePrefixed;
    // Never closed: the process's standard streams live as long as it.
    FILE* stream = fopencookie(cookie, "w", functions);
    if (stream != nullptr) setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    return stream;
}

}  // namespace

bool prefixStandardStreams(const std::string& prefix) {
    FILE* output = prefixedStream(STDOUT_FILENO, prefix);
    FILE* errors = prefixedStream(STDERR_FILENO, prefix);
    if (output == nullptr || errors == nullptr) {
        if (output != nullptr) std::fclose(output);
        if (errors != nullptr) std::fclose(errors);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // glibc's stdout and stderr are variables meant to be assigned.  The
    // old streams stay open: closing them would close descriptors 1 and 2.
    stdout = output;
    stderr = errors;
    return true;
}

// ---- a child's output

OutputRelay::OutputRelay(const std::string& key, const std::string& childName, int outputTarget,
                         int errorsTarget)
    : childName_(childName), prefix_(key + " " + childName + ": ") {
    output_.target = outputTarget;
    errors_.target = errorsTarget;
    for (Pipe* pipe : {&output_, &errors_}) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        pipe->read = ends[0];
        pipe->write = ends[1];
        // The child's end: a full pipe fails its write instead of stopping it.
        ::fcntl(pipe->write, F_SETFL, ::fcntl(pipe->write, F_GETFL) | O_NONBLOCK);
    }
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
}

OutputRelay::~OutputRelay() {
    finish();
    for (int fd : {output_.read, output_.write, errors_.read, errors_.write, wake_[0], wake_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void OutputRelay::start() {
    for (Pipe* pipe : {&output_, &errors_}) {
        ::close(pipe->write);
        pipe->write = -1;
    }
    thread_ = std::thread([this] { run(); });
}

void OutputRelay::finish(std::chrono::milliseconds bound) {
    if (!thread_.joinable()) return;
    boundMs_.store(bound.count());
    const char wake = 1;
    ssize_t ignored = ::write(wake_[1], &wake, 1);
    (void)ignored;
    thread_.join();
    if (dropped_.load() > 0) {
        std::fprintf(stderr,
                     "ptpd_wrapper: %d lines of %s's output dropped: the output was not read\n",
                     dropped_.load(), childName_.c_str());
    }
}

void OutputRelay::run() {
    // A reader that has gone away costs lines, not the daemon: a write to
    // its pipe fails with EPIPE instead of raising SIGPIPE in this thread.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    using Clock = std::chrono::steady_clock;
    bool finishing = false;
    Clock::time_point deadline{};
    while (output_.read >= 0 || errors_.read >= 0) {
        int timeout = -1;
        if (finishing) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            timeout = static_cast<int>(left.count());
            // Once finishing, no line may hold the end beyond the bound.
            emitWaitMs_ = std::min(timeout, emitWaitMs_);
        }
        // poll skips a negative descriptor: a pipe at its end, the wake
        // once heard.
        pollfd fds[3] = {{output_.read, POLLIN, 0},
                         {errors_.read, POLLIN, 0},
                         {finishing ? -1 : wake_[0], POLLIN, 0}};
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0 && !readFrom(output_)) output_.read = (::close(output_.read), -1);
        if (fds[1].revents != 0 && !readFrom(errors_)) errors_.read = (::close(errors_.read), -1);
        if (fds[2].revents != 0 && !finishing) {
            finishing = true;
            deadline = Clock::now() + std::chrono::milliseconds(boundMs_.load());
        }
    }
    // A last line without its line feed still counts; past the bound,
    // what is left is written only where it can be at once.
    if (finishing && Clock::now() >= deadline) emitWaitMs_ = 0;
    emitLines(output_, true);
    emitLines(errors_, true);
}

bool OutputRelay::readFrom(Pipe& pipe) {
    char chunk[4096];
    ssize_t n;
    do {
        n = ::read(pipe.read, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    pipe.pending.append(chunk, static_cast<size_t>(n));
    emitLines(pipe, false);
    return true;
}

void OutputRelay::emitLines(Pipe& pipe, bool all) {
    size_t begin = 0;
    while (begin < pipe.pending.size()) {
        const size_t end = pipe.pending.find('\n', begin);
        const size_t length = (end == std::string::npos ? pipe.pending.size() : end) - begin;
        if (end == std::string::npos && length < longestLine && !all) break;
        const size_t taken = std::min(length, longestLine);
        emit(pipe, pipe.pending.substr(begin, taken));
        begin += taken + (taken == length && end != std::string::npos ? 1 : 0);
    }
    pipe.pending.erase(0, begin);
}

void OutputRelay::emit(Pipe& pipe, const std::string& line) {
    if (&pipe == &errors_) keepErrorLine(line);
    // Some patience for the host's reader, then the line is dropped, and
    // so is every line after it until the reader takes one again: the
    // thread must keep reading, or the child's lines pile up in its pipe.
    pollfd out{pipe.target, POLLOUT, 0};
    const bool written = ::poll(&out, 1, pipe.stalled ? 0 : emitWaitMs_) == 1 &&
                         (out.revents & POLLOUT) != 0 &&
                         fileio::writeAll(pipe.target, prefix_ + line + "\n");
    pipe.stalled = !written;
    if (!written) ++dropped_;
}

// Kept whether or not the line could be written: the reason a child gives
// for ending matters most when the output is not being read.  A leading
// stamp of the child's own, "ptp4l[81234.567]: ", is left out: the kept
// lines are read as a sentence, where its uptime says nothing.
void OutputRelay::keepErrorLine(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    size_t begin = 0;
    const std::string stampStart = childName_ + "[";
    const size_t stampEnd = line.find("]: ");
    if (line.compare(0, stampStart.size(), stampStart) == 0 && stampEnd != std::string::npos &&
        line.find_first_not_of("0123456789.", stampStart.size()) == stampEnd) {
        begin = stampEnd + 3;
    }
    std::lock_guard<std::mutex> lock(errorLinesMutex_);
    errorLines_.push_back(line.substr(begin, errorLineKept));
    if (errorLines_.size() > errorLinesKept) errorLines_.pop_front();
}

std::string OutputRelay::lastErrorLines() const {
    std::lock_guard<std::mutex> lock(errorLinesMutex_);
    std::string joined;
    for (const std::string& line : errorLines_) joined += (joined.empty() ? "" : "; ") + line;
    return joined;
}

}  // namespace ptpd
