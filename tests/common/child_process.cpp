// Re-executes the test binary as a child in a named role.
#include "tests/common/child_process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace testsupport {
namespace {

std::map<std::string, ChildRole>& roles() {
    static std::map<std::string, ChildRole> registered;
    return registered;
}

const char roleFlag[] = "--marlet-child-role=";
const char daemonRoleVariable[] = "MARLET_TEST_DAEMON_ROLE";

std::vector<std::string> roleArguments(const std::string& role,
                                       const std::vector<std::string>& args) {
    std::vector<std::string> all = {roleFlag + role};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::string testBinaryPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool registerChildRole(const char* name, ChildRole role) {
    roles()[name] = role;
    return true;
}

ChildResult runChildRole(const std::string& role, const std::vector<std::string>& args,
                         const Environment& environment) {
    ChildResult result;
    char logPath[] = "/tmp/marlet-child-syslog-XXXXXX";
    int logFd = mkstemp(logPath);
    if (logFd >= 0) close(logFd);

    ProcessSetup setup;
    setup.errors = Stream::sameAsOutput();
    setup.environment = {{"MARLET_TEST_SYSLOG_FILE", logPath}};
    setup.environment.insert(setup.environment.end(), environment.begin(), environment.end());
    ChildProcess child = startChildRole(role, args, setup);
    result.exitStatus = child.wait();
    result.output = child.output();
    result.syslog = readLines(logPath);
    unlink(logPath);
    return result;
}

ChildProcess startChildRole(const std::string& role, const std::vector<std::string>& args,
                            const ProcessSetup& setup) {
    return ChildProcess("/proc/self/exe", roleArguments(role, args), setup);
}

int runChildRoleIfRequested(int argc, char** argv, bool* ran) {
    *ran = false;
    std::string name;
    if (argc >= 2 && std::strncmp(argv[1], roleFlag, sizeof roleFlag - 1) == 0) {
        name = argv[1] + sizeof roleFlag - 1;
        --argc;
        ++argv;
    } else if (argc >= 2 && std::strcmp(argv[1], "instID") == 0 &&
               std::getenv(daemonRoleVariable) != nullptr) {
        // Started by the plug-in in place of the PTP daemon: the role gets
        // the daemon's whole command line.
        name = std::getenv(daemonRoleVariable);
    } else {
        return 0;
    }
    *ran = true;
    auto found = roles().find(name);
    if (found == roles().end()) {
        std::fprintf(stderr, "unknown child role %s\n", name.c_str());
        return 127;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = found->second(args);
    std::fflush(nullptr);
    return code;
}

}  // namespace testsupport
