// Runs one of the project's programs for a test and collects what it says.
#ifndef MARLET_TESTS_TOOLS_PROGRAM_RUNNER_H
#define MARLET_TESTS_TOOLS_PROGRAM_RUNNER_H

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/temporary_directory.h"

namespace programrunner {

struct ProgramResult {
    int exitStatus = -1;  // exit code, or 128 + signal
    std::string output;   // standard output
    std::string errors;   // standard error
};

struct RunOptions {
    // The program leads a process group of its own (its pgid is its pid),
    // so that a test can signal that group without being hit itself.
    bool ownProcessGroup = false;
    // Descriptors 0, 1 and 2 are closed when the program starts; output
    // and errors then stay empty.
    bool closedStandardStreams = false;
    std::string workingDirectory;  // the test's own when empty
    // Killed with SIGKILL (with its group when it has one) when it has not
    // ended this long after whileRunning returned (zero: no limit).
    std::chrono::milliseconds deadline{0};
};

// Starts the program, calls whileRunning (if given) with its pid, then
// waits for it.
ProgramResult run(const std::string& path, const std::vector<std::string>& args,
                  const std::function<void(pid_t)>& whileRunning = nullptr,
                  const RunOptions& options = {});

// True when the child has ended (it is left to be collected).
bool hasEnded(pid_t pid);

// Lines of text that contain fragment.
std::vector<std::string> linesContaining(const std::string& text, const std::string& fragment);

using TemporaryDirectory = testsupport::TemporaryDirectory;

}  // namespace programrunner

#endif
