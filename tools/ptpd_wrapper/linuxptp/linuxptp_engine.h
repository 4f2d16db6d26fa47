// The PTP engine backed by Debian's linuxptp: the daemon runs ptp4l as a
// free-running child (it never touches the clock), takes its measurements
// from ptp4l's slave event monitor and follows the rest through ptp4l's
// management socket, reporting port state, quality, offsets and metadata
// to the sink.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_LINUXPTP_ENGINE_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_LINUXPTP_ENGINE_H

#include <chrono>

#include "tools/ptpd_wrapper/base/daemon_config.h"
#include "tools/ptpd_wrapper/base/engine.h"

namespace ptpd::linuxptp {

class LinuxPtpEngine : public Engine {
public:
    LinuxPtpEngine(CommandLine commandLine, DaemonConfig config);

    // Writes the ptp4l configuration into the run directory, starts ptp4l
    // with its slave event monitor on the run directory's monitor socket,
    // clears its synchronization-uncertain flag, subscribes to port-state
    // events (reading the port's data sets once a second either way, a
    // peer-delay port's peer delay four times),
    // relays every Sync the monitor reports once its path delay is known,
    // and reports until
    // stop is set (0) or ptp4l cannot be run (1, with a message on
    // standard error).  A ptp4l that has answered and then ends, or does
    // not answer for 10 s, is stopped and started again (at most once per
    // 10 s) with its run directory and files made anew; the clock state
    // (clock_state.h) is HOLDOVER meanwhile.  Everything it generated is
    // removed on the way out.
    int run(EngineSink& sink, const std::atomic<bool>& stop) override;

private:
    CommandLine commandLine_;
    DaemonConfig config_;
};

// How long ptp4l gets to end after SIGTERM before it is killed: when the
// daemon stops, and when it starts a ptp4l that stopped answering again.
constexpr std::chrono::seconds ptp4lStopBound{5};
constexpr std::chrono::seconds ptp4lRestartStopBound{2};

}  // namespace ptpd::linuxptp

#endif
