// Test instances and standard-output capture.
#include "tests/rpc/test_instance.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "rpc/socket_name.h"

namespace rpctest {

std::string TestInstance::instID() const {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", reinterpret_cast<unsigned long>(id));
    return text;
}

std::string TestInstance::rpcServerInst() const { return std::to_string(number); }

std::string TestInstance::socketName() const { return rpc::rpcSocketName(id, number); }

TestInstance testInstance(void* slot) { return TestInstance{slot, static_cast<int32_t>(getpid())}; }

StdoutCapture::StdoutCapture() {
    if (directory_.path().empty()) return;
    const std::string path = directory_.file("stdout");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    path_ = path;
    std::fflush(stdout);
    saved_ = dup(1);
    dup2(fd, 1);
    close(fd);
}

StdoutCapture::~StdoutCapture() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, 1);
        close(saved_);
    }
}

std::string StdoutCapture::text() {
    std::fflush(stdout);
    std::ifstream in(path_);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace rpctest
