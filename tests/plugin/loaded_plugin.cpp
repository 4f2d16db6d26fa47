// The loaded plug-in and the daemon roles of the loaded-library tests.
#include "tests/plugin/loaded_plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/common/process_figures.h"
#include "tests/rpc/raw_socket.h"
#include "tests/rpc/wire_bytes.h"

namespace loadedplugin {

const char* const reportsItsSession = "loadedReportsItsSession";
const char* const sendsMetaData = "loadedSendsMetaData";
const char* const exitsAtOnce = "loadedExitsAtOnce";
const char* const sessionDirectoryVariable = "MARLET_TEST_SESSION_DIR";

namespace {

using namespace std::chrono_literals;

template <typename Function>
bool lookUp(void* handle, const char* name, Function* function, std::string* error) {
    *function = reinterpret_cast<Function>(dlsym(handle, name));
    if (*function == nullptr) *error = std::string("missing ") + name;
    return *function != nullptr;
}

// The session's abstract name from the daemon's instID and rpcServerInst.
std::string sessionName(const std::string& instId, const std::string& number) {
    return std::string("\0marletSubproc\0", 15) + instId + "_" + number;
}

rpctest::RawSocket connectToSession(const std::vector<std::string>& args) {
    if (args.size() < 4) return rpctest::RawSocket();
    return rpctest::RawSocket::connectTo(sessionName(args[1], args[3]));
}

int waitForTermination() {
    for (;;) pause();
}

}  // namespace

bool Plugin::open(std::string* error) {
    handle = dlopen(MARLET_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = dlerror();
        return false;
    }
    return lookUp(handle, "kozeltr_initialize", &initialize, error) &&
           lookUp(handle, "kozeltr_start", &start, error) &&
           lookUp(handle, "kozeltr_stop", &stop, error) &&
           lookUp(handle, "kozeltr_finalize", &finalize, error) &&
           lookUp(handle, "kotrtest_setSubprocArgv0", &setSubprocArgv0, error) &&
           lookUp(handle, "kotrtest_getPtpdPid", &getPtpdPid, error);
}

void Plugin::close() {
    if (handle != nullptr) dlclose(handle);
    *this = Plugin();
}

bool libraryMapped() {
    void* handle = dlopen(MARLET_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

void useRole(const Plugin& plugin, TRInstance** slot, const char* role) {
    setenv("MARLET_TEST_DAEMON_ROLE", role, 1);
    plugin.setSubprocArgv0(slot, testsupport::testBinaryPath().c_str());
}

std::string instanceIdText(TRInstance** slot) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", reinterpret_cast<unsigned long>(slot));
    return text;
}

std::string waitForFileLine(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::ifstream file(path);
        std::string line;
        if (std::getline(file, line) && file.good()) return line;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
}

void warmUpThreads() {
    std::thread([] {}).join();
}

bool threadsSettleAt(int count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (testsupport::currentFigures().threads != count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace loadedplugin

MARLET_CHILD_ROLE(loadedReportsItsSession) {
    rpctest::RawSocket socket = loadedplugin::connectToSession(args);
    const char* directory = std::getenv(loadedplugin::sessionDirectoryVariable);
    if (!socket.valid() || directory == nullptr) return 3;
    // Written whole under another name first: the test reads a complete line.
    const std::string path = std::string(directory) + "/" + args[1];
    {
        std::ofstream file(path + ".new");
        file << args[3] << "\n";
    }
    std::rename((path + ".new").c_str(), path.c_str());
    return loadedplugin::waitForTermination();
}

MARLET_CHILD_ROLE(loadedSendsMetaData) {
    rpctest::RawSocket socket = loadedplugin::connectToSession(args);
    if (!socket.valid()) return 3;
    using namespace rpctest;
    const std::string call = messageHeader("updateMetaData", messageCall, 1) +
                             fieldHeader(wireString, 1) + stringBytes("{\"held\":1}") +
                             std::string(1, '\0');
    if (!socket.send(call)) return 4;
    return loadedplugin::waitForTermination();
}

MARLET_CHILD_ROLE(loadedExitsAtOnce) { return 0; }
