// Starting marlet-bench-daemon from the host side: its orders in the
// environment, and the bare spawn-and-reap that the plug-in's start and
// stop are compared with.
#ifndef MARLET_BENCH_DAEMON_LAUNCH_H
#define MARLET_BENCH_DAEMON_LAUNCH_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace bench {

// marlet-bench-daemon in the directory of this program.
std::string daemonProgramPath();

// The daemon settings every process started from now on inherits.  Only
// called while no plug-in thread may read the environment.
void setDaemonSetting(const char* name, const std::string& value);

// Names and values of environment variables.
using Settings = std::vector<std::pair<std::string, std::string>>;

// An environment block: this process's, with the given settings replacing
// their own.
class Environment {
public:
    explicit Environment(const Settings& settings);
    char* const* block() const { return pointers.data(); }

private:
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

// An argument vector in the plug-in's form: program, "instID", id,
// "rpcServerInst", "0".
class DaemonArguments {
public:
    DaemonArguments(const std::string& program, const std::string& instID);
    char* const* vector() const { return pointers.data(); }

private:
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

// vfork and execve as the plug-in starts its daemon; -1 when vfork fails.
pid_t vforkExecute(const DaemonArguments& arguments, const Environment& environment);
// The exit status, or -1 when the child did not exit normally.
int waitForExit(pid_t pid);

}  // namespace bench

#endif
