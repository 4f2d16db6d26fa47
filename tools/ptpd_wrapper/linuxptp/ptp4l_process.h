// ptp4l as a child of the daemon, started without CAP_SYS_TIME so that it
// cannot set or steer the machine's clock whatever its configuration says,
// and stopped with SIGTERM, then SIGKILL when it does not end within a bound.
#ifndef MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PTP4L_PROCESS_H
#define MARLET_TOOLS_PTPD_WRAPPER_LINUXPTP_PTP4L_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ptpd {
class OutputRelay;
}

namespace ptpd::linuxptp {

class Ptp4lProcess {
public:
    // Starts argv[0] (a path, or a name looked up on PATH) with the rest as
    // its arguments.  The child runs in a session (and process group) of its
    // own, loses CAP_SYS_TIME from every capability set and every descriptor
    // but 0, 1 and 2 before exec, and receives SIGTERM if the thread that
    // started it ends.
    // With an outputKey ("eth0-0") its standard output and error are
    // relayed, each line prefixed with the key and the program's name
    // ("eth0-0 ptp4l: "); without, it shares the caller's.
    // Throws std::system_error when the process cannot be created; a
    // program that cannot be executed ends with exit status 127.
    explicit Ptp4lProcess(const std::vector<std::string>& argv, const std::string& outputKey = "");
    ~Ptp4lProcess();  // stops the process if it still runs
    Ptp4lProcess(const Ptp4lProcess&) = delete;
    Ptp4lProcess& operator=(const Ptp4lProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Collects the exit without waiting; true while the process runs.
    bool running();
    // "exited with status 1", "killed by signal 9"; empty while it runs.
    std::string exitDescription() const;

    // Its last lines on standard error when relayed (OutputRelay's
    // lastErrorLines; complete after stop), else empty.
    std::string lastErrorLines() const;

    // SIGTERM (and SIGCONT, so a stopped process takes it), then SIGKILL
    // when it has not ended after bound; waits for it, then for the last
    // of its relayed lines.
    void stop(std::chrono::milliseconds bound);

private:
    bool waitFor(std::chrono::milliseconds bound);

    std::unique_ptr<OutputRelay> relay_;
    pid_t pid_ = -1;
    std::optional<int> waitStatus_;
};

// The exit code the child uses when it could not shed CAP_SYS_TIME.
constexpr int capabilityDropFailedExit = 126;

}  // namespace ptpd::linuxptp

#endif
