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
    char path[] = "/tmp/marlet-rpc-stdout-XXXXXX";
    int fd = mkstemp(path);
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
    if (!path_.empty()) unlink(path_.c_str());
}

std::string StdoutCapture::text() {
    std::fflush(stdout);
    std::ifstream in(path_);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace rpctest
