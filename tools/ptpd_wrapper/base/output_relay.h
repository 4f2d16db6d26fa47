// The daemon's output lines, marked with the instance they belong to.  Its
// standard streams are the host's (the plug-in hands them down), where the
// lines of every instance's daemon and ptp4l meet the host's own; each line
// therefore begins with the instance's key, "eth0_1" (instanceKey in
// command_line.h, as in the run directory's file names):
//
//   eth0_1 ptpd_wrapper: engine linuxptp
//   eth0_1 ptp4l: ptp4l[81234.567]: port 1 (eth0): LISTENING to UNCALIBRATED ...
//
// The daemon's own lines get the key from its standard streams, which write
// each line through at once; descriptors 1 and 2 themselves stay as they
// are, so that what is written to them directly, a sanitizer's report
// above all, is neither delayed nor lost.  ptp4l's lines come through pipes
// that a thread of the daemon reads; their write ends do not block, so a
// reader that falls behind costs ptp4l lines, never its timing, and one
// that has gone away costs lines, not ptp4l or the daemon (no SIGPIPE).
#ifndef MARLET_TOOLS_PTPD_WRAPPER_OUTPUT_RELAY_H
#define MARLET_TOOLS_PTPD_WRAPPER_OUTPUT_RELAY_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace ptpd {

// From now on every line written through stdout and stderr (stdio, also
// the library's client functions) begins with prefix.  Call it before any
// thread starts: it replaces the two streams.  False, streams unchanged,
// when the new streams cannot be made.
bool prefixStandardStreams(const std::string& prefix);

// A child's standard output and error, each line prefixed with the key and
// the child's name ("eth0-0 ptp4l: ") and written to the daemon's
// descriptor of the same number, 1 or 2 (or to the targets given).
class OutputRelay {
public:
    // Makes the pipes (std::system_error when it cannot).
    OutputRelay(const std::string& key, const std::string& childName, int outputTarget = 1,
                int errorsTarget = 2);
    ~OutputRelay();  // finish(), if start() was called
    OutputRelay(const OutputRelay&) = delete;
    OutputRelay& operator=(const OutputRelay&) = delete;

    // The write ends, to become the child's descriptors 1 and 2 between
    // fork and exec (they are close-on-exec, as the read ends).
    int childOutput() const { return output_.write; }
    int childErrors() const { return errors_.write; }

    // In the parent after fork: drops its copy of the write ends and
    // starts the thread that reads.
    void start();
    // Once the child has ended: relays what it left in the pipes, at most
    // for bound, and ends the thread.
    void finish(std::chrono::milliseconds bound = std::chrono::seconds(2));

    // Lines lost because the daemon's own output was not writable: within
    // a second (its reader stalled; then at once until it reads again), or
    // at once when finish's bound had passed.
    int linesDropped() const { return dropped_.load(); }

    // The child's last lines on its standard error (at most
    // errorLinesKept, each cut to errorLineKept characters, without a
    // leading stamp "<childName>[<seconds>]: "), joined by "; ", oldest
    // first: what a program that ended says about why.
    // Complete once finish() has returned.
    std::string lastErrorLines() const;
    static constexpr size_t errorLinesKept = 3;
    static constexpr size_t errorLineKept = 300;

    // Longer lines are cut into pieces of this size, each with the prefix:
    // a line of at most the pipe's atomic size arrives whole.
    static constexpr size_t longestLine = 3072;

private:
    struct Pipe {
        int read = -1, write = -1;
        int target = -1;  // where its lines go
        std::string pending;
        bool stalled = false;  // the last line could not be written
    };
    void run();
    bool readFrom(Pipe& pipe);  // false at the end of the pipe
    void emitLines(Pipe& pipe, bool all);
    void emit(Pipe& pipe, const std::string& line);
    void keepErrorLine(const std::string& line);

    std::string childName_;
    std::string prefix_;
    Pipe output_, errors_;
    int wake_[2] = {-1, -1};
    std::atomic<int> dropped_{0};
    std::atomic<long long> boundMs_{0};
    mutable std::mutex errorLinesMutex_;
    std::deque<std::string> errorLines_;
    int emitWaitMs_ = 1000;  // the relay thread's own
    std::thread thread_;
};

}  // namespace ptpd

#endif
