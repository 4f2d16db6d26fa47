// marlet-bench-daemon: the daemon side of the benchmarks.  The plug-in
// starts it with the PTP daemon's command line ("instID" ID "rpcServerInst"
// N ...); what it does comes from the environment (see daemon_protocol.h).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/daemon/daemon_modes.h"
#include "bench/harness/daemon_protocol.h"

namespace {

bench::DaemonCommandLine parseCommandLine(int argc, char** argv) {
    bench::DaemonCommandLine commandLine;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "instID") == 0) commandLine.instID = argv[i + 1];
        if (std::strcmp(argv[i], "rpcServerInst") == 0) commandLine.rpcServerInst = argv[i + 1];
    }
    return commandLine;
}

}  // namespace

namespace bench {

void idleUntilSignalled() {
    for (;;) pause();
}

}  // namespace bench

int main(int argc, char** argv) {
    const std::string mode = bench::environmentText(bench::modeVariable);
    if (mode == bench::exitMode) return 0;
    // A benchmark host that dies must not leave hundreds of daemons behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) return 1;

    const bench::DaemonCommandLine commandLine = parseCommandLine(argc, argv);
    if (mode == bench::idleMode) bench::idleUntilSignalled();
    if (mode == bench::timedDeathMode) return bench::runTimedDeath(commandLine);
    if (mode == bench::pacedCallsMode) return bench::runPacedCalls(commandLine);
    if (mode == bench::roundTripMode) return bench::runRoundTripDriver();
    std::fprintf(stderr, "marlet-bench-daemon: unknown mode \"%s\"\n", mode.c_str());
    return 2;
}
