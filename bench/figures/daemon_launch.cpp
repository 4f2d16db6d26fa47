// The daemon program sits next to marlet-bench in the build tree.
#include "bench/figures/daemon_launch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace bench {

std::string daemonProgramPath() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "marlet-bench-daemon";
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "marlet-bench-daemon";
}

void setDaemonSetting(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

Environment::Environment(const Settings& settings) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool replaced = false;
        for (const auto& setting : settings) {
            const std::string prefix = setting.first + "=";
            replaced = replaced || std::strncmp(*entry, prefix.c_str(), prefix.size()) == 0;
        }
        if (!replaced) entries.emplace_back(*entry);
    }
    for (const auto& setting : settings) entries.push_back(setting.first + "=" + setting.second);
    for (std::string& entry : entries) pointers.push_back(&entry[0]);
    pointers.push_back(nullptr);
}

DaemonArguments::DaemonArguments(const std::string& program, const std::string& instID)
    : words{program, "instID", instID, "rpcServerInst", "0"} {
    for (std::string& word : words) pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
}

pid_t vforkExecute(const DaemonArguments& arguments, const Environment& environment) {
    char* const* argv = arguments.vector();
    char* const* envp = environment.block();
    const pid_t child = vfork();
    if (child == 0) {
        execve(argv[0], argv, envp);
        _exit(127);
    }
    return child;
}

int waitForExit(pid_t pid) {
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace bench
