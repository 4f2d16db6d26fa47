// The test binary as the PTP daemon: an instance is pointed at this binary
// and runs one of the roles below with the daemon's command line.  Roles
// that keep running first write a report (pid, arguments, open
// descriptors) into the directory named by MARLET_TEST_REPORT_DIR.
#ifndef MARLET_TESTS_PLUGIN_DAEMON_STAND_IN_H
#define MARLET_TESTS_PLUGIN_DAEMON_STAND_IN_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/common/temporary_directory.h"

struct TRInstance;

namespace standin {

// Role names.
extern const char* const exitsAtOnce;  // ends with status 0 at once
extern const char* const endsOnTerm;   // reports, then waits for SIGTERM
extern const char* const ignoresTerm;  // ignores SIGTERM, reports, then waits
// Reports, connects to its session and calls the host every 100 ms with
// the reason callsHostReason, printing a line to standard output and
// standard error before each call; a failed call is a failed child check.
extern const char* const callsHost;
extern const char* const callsHostReason;

struct Report {
    pid_t pid = -1;
    std::vector<std::string> args;  // the command line after the program path
    std::vector<int> descriptors;   // open at the role's start
    // What descriptors 0, 1 and 2 refer to, "closed" for one that is not
    // open (testsupport::descriptorTarget).
    std::vector<std::string> standardTargets;
};

// A temporary directory that receives the reports; removed at the end.
class ReportDirectory {
public:
    const std::string& path() const { return directory_.path(); }
    // Waits for the report of the daemon started for slot.
    bool waitForReport(TRInstance** slot, std::chrono::milliseconds timeout, Report* report) const;

private:
    testsupport::TemporaryDirectory directory_;
};

// Makes the instance's next start run this binary in the given role.  It
// sets the environment: call it while no other thread starts a daemon.
void useRole(TRInstance** slot, const char* role, const ReportDirectory* reports = nullptr);
// The environment part of useRole, and the per-instance part.
void setRoleEnvironment(const char* role, const ReportDirectory* reports = nullptr);
void pointAtTestBinary(TRInstance** slot);

// "%lx" of the slot address: the daemon's instID.
std::string instanceIdText(TRInstance** slot);

}  // namespace standin

#endif
