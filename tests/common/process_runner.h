// The one way tests start a child process: a program, or this test binary
// in a child role (tests/common/child_process.h).  The test chooses what the
// child's descriptors 0, 1 and 2 are; nothing else of the test reaches it.
// It can write to the child, read what it says while it runs, wait for it
// with a time-out, and signal it by its pid.
//
//   testsupport::ChildProcess child("/bin/sh", {"-c", "echo hi"});
//   child.wait();  // child.output() == "hi\n"
#ifndef MARLET_TESTS_PROCESS_RUNNER_H
#define MARLET_TESTS_PROCESS_RUNNER_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// What one of the child's standard descriptors is.
struct Stream {
    enum class Kind { inherited, closed, pipe, sameAsOutput, descriptor };
    Kind kind;
    int fd = -1;  // the test's descriptor, for Kind::descriptor

    static Stream inherited() { return {Kind::inherited}; }  // the test's own
    static Stream closed() { return {Kind::closed}; }
    // Input: the test writes it (writeInput); output and errors: the test
    // reads them (readLine, output, errors).
    static Stream pipe() { return {Kind::pipe}; }
    // Errors only: the same pipe or file as the output.
    static Stream sameAsOutput() { return {Kind::sameAsOutput}; }
    static Stream descriptor(int testDescriptor) { return {Kind::descriptor, testDescriptor}; }
};

using Environment = std::vector<std::pair<std::string, std::string>>;

struct ProcessSetup {
    Stream input = Stream::inherited();
    Stream output = Stream::pipe();
    Stream errors = Stream::pipe();
    Environment environment;       // set over the test's own
    std::string workingDirectory;  // the test's own when empty
    // The child leads a process group of its own (its pgid is its pid), so
    // that a test can signal that group without being hit itself; kill()
    // and the time-outs then end the whole group.
    bool ownProcessGroup = false;

    void closeStandardStreams() { input = output = errors = Stream::closed(); }
};

// The exit code, or 128 + the signal that ended the process.
int exitStatusOf(int waitStatus);

// True when the child has ended (it is left to be collected).
bool hasEnded(pid_t pid);

class ChildProcess {
public:
    // Starts path with args (argv[0] is path).  Whether it started: started().
    ChildProcess(const std::string& path, const std::vector<std::string>& args,
                 const ProcessSetup& setup = {});
    // A child still running is killed (with its group when it leads one).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool hasEnded() const;

    // To a piped input; closing it ends the child's input.
    void writeInput(const std::string& text);
    void closeInput();

    // The next whole line of piped output, without its line feed; false
    // when none came within the timeout or the output ended.
    bool readLine(std::string* line, std::chrono::milliseconds timeout);
    // Every further line, until one does not come within the timeout.
    std::vector<std::string> readLines(std::chrono::milliseconds timeout);

    // Waits for the child to end and its piped streams to close; the exit
    // code, or 128 + signal.
    int wait();
    // As wait, but the child gets only timeout: -1 when it has not ended by
    // then (it is then killed and collected).
    int waitFor(std::chrono::milliseconds timeout);
    // Sends signal to the child, or to its group when it leads one.
    void kill(int signal = SIGKILL);

    // All the piped output and errors so far; complete once wait returned.
    std::string output() const;
    std::string errors() const;

private:
    void readStreams();
    void collect(int waitStatus);

    pid_t pid_ = -1;
    bool ownProcessGroup_ = false;
    int exitStatus_ = -1;
    bool collected_ = false;
    int input_ = -1;
    int output_ = -1;  // read ends of the piped streams, owned by the reader
    int errors_ = -1;
    int stopReading_ = -1;  // an eventfd that ends the reader early
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string outputText_;
    std::string errorsText_;
    size_t linesRead_ = 0;  // how much of outputText_ readLine has handed out
    bool outputEnded_ = false;
};

struct ProgramResult {
    int exitStatus = -1;  // exit code, or 128 + signal
    std::string output;   // standard output (with errors when joined)
    std::string errors;   // standard error
};

struct RunOptions : ProcessSetup {
    // Killed with SIGKILL (with its group when it has one) when it has not
    // ended this long after whileRunning returned (zero: no limit).
    std::chrono::milliseconds deadline{0};
};

// The first executable file called name in the directories of PATH, or
// name itself when it holds a slash or none is found (starting it then
// fails with exit status 127, as a shell's would).
std::string programOnPath(const std::string& name);

// Starts the program, calls whileRunning (if given) with its pid, then
// waits for it and returns what it said.
ProgramResult run(const std::string& path, const std::vector<std::string>& args,
                  const std::function<void(pid_t)>& whileRunning = nullptr,
                  const RunOptions& options = {});

}  // namespace testsupport

#endif
