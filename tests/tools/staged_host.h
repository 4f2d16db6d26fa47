// What the tests that run the build's staged reference host share: the
// stage's launcher and a poll for what the running host should reach.
// The test's target defines MARLET_STAGE_LAUNCHER and depends on the stage.
#ifndef MARLET_TESTS_TOOLS_STAGED_HOST_H
#define MARLET_TESTS_TOOLS_STAGED_HOST_H

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace stagedhost {

// run-reference-host.sh of the build's stage.
inline const std::string hostLauncher = MARLET_STAGE_LAUNCHER;

// Calls check every 50 ms until it holds; false when timeout passes first.
inline bool waitFor(const std::function<bool()>& check, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace stagedhost

#endif
