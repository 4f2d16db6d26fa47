// The behaviours of marlet-bench-daemon, one per figure; each returns the
// process's exit status.
#ifndef MARLET_BENCH_DAEMON_MODES_H
#define MARLET_BENCH_DAEMON_MODES_H

#include <string>

namespace bench {

// The daemon's command line as the plug-in builds it.
struct DaemonCommandLine {
    std::string instID;
    std::string rpcServerInst;
};

[[noreturn]] void idleUntilSignalled();
int runTimedDeath(const DaemonCommandLine& commandLine);
int runPacedCalls(const DaemonCommandLine& commandLine);
int runRoundTripDriver();

}  // namespace bench

#endif
