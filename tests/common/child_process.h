// Child roles: a test re-executes its own binary in a named role instead
// of shipping helper programs.
//
//   MARLET_CHILD_ROLE(loadsDefaults) { ...; return 0; }
//   ChildResult r = runChildRole("loadsDefaults", {"arg"}, {{"VAR", "value"}});
//
// Children start through the process runner (tests/common/process_runner.h).
#ifndef MARLET_TESTS_CHILD_PROCESS_H
#define MARLET_TESTS_CHILD_PROCESS_H

#include <string>
#include <vector>

#include "tests/common/process_runner.h"

namespace testsupport {

using ChildRole = int (*)(const std::vector<std::string>& args);

struct ChildResult {
    int exitStatus = -1;              // exit code, or 128 + signal
    std::string output;               // standard output and standard error together
    std::vector<std::string> syslog;  // "PRIORITY text" lines the child logged
};

bool registerChildRole(const char* name, ChildRole role);

// Absolute path of this test binary.
std::string testBinaryPath();

// Runs this test binary in the given role and waits for it; output and
// errors come together, in one pipe.
ChildResult runChildRole(const std::string& role, const std::vector<std::string>& args = {},
                         const Environment& environment = {});

// Starts this test binary in the given role, set up as any other child.
ChildProcess startChildRole(const std::string& role, const std::vector<std::string>& args,
                            const ProcessSetup& setup);

// Runs the requested role when this process is a child; used by main.  A
// test can also stand in for the PTP daemon: point the instance's daemon
// path at this binary (kotrtest_setSubprocArgv0 with testBinaryPath()) and
// set MARLET_TEST_DAEMON_ROLE to the role; the role then receives the
// daemon's command line ("instID", ID, "rpcServerInst", N, pairs...).
int runChildRoleIfRequested(int argc, char** argv, bool* ran);

}  // namespace testsupport

#define MARLET_CHILD_ROLE(name)                                        \
    static int childRole_##name(const std::vector<std::string>& args); \
    static const bool childRoleRegistered_##name =                     \
        ::testsupport::registerChildRole(#name, childRole_##name);     \
    static int childRole_##name([[maybe_unused]] const std::vector<std::string>& args)

#endif
