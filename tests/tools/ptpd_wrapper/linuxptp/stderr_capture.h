// What the code under test writes to standard error, caught in a file: the
// engine's lines go there, and tests look for them.
#ifndef MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_STDERR_CAPTURE_H
#define MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_STDERR_CAPTURE_H

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace linuxptptest {

// What the engine writes to standard error while the object lives.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(2);
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, 2);
        close(file);
    }
    ~StandardErrorCapture() { restore(); }
    std::string finish() {
        restore();
        std::stringstream text;
        text << std::ifstream(path_).rdbuf();
        return text.str();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// Polls the file for text until bound; whether it came.
inline bool awaitLine(const std::string& path, const std::string& text,
                      std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::stringstream said;
        said << std::ifstream(path).rdbuf();
        if (said.str().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace linuxptptest

#endif
