// Runs one of the project's programs for a test and collects what it says.
#ifndef MARLET_TESTS_TOOLS_PROGRAM_RUNNER_H
#define MARLET_TESTS_TOOLS_PROGRAM_RUNNER_H

#include <sys/types.h>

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

// Starts the program, calls whileRunning (if given) with its pid, then
// waits for it.
ProgramResult run(const std::string& path, const std::vector<std::string>& args,
                  const std::function<void(pid_t)>& whileRunning = nullptr);

// Lines of text that contain fragment.
std::vector<std::string> linesContaining(const std::string& text, const std::string& fragment);

using TemporaryDirectory = testsupport::TemporaryDirectory;

}  // namespace programrunner

#endif
