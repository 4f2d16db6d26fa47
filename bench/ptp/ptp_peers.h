// The processes of the ptp group on one veth pair: a plain ptp4l master, a
// bare ptp4l slave, and the project's path (the plug-in's instance with
// ptpd_wrapper on its linuxptp engine).  Every ptp4l runs free, without
// CAP_SYS_TIME and with no_new_privs (Ptp4lProcess drops it before exec),
// so nothing here can step or slew the machine's clock.
#ifndef MARLET_BENCH_PTP_PTP_PEERS_H
#define MARLET_BENCH_PTP_PTP_PEERS_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "marlet/kozeltr.h"
#include "marlet/test_hooks.h"
#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"

namespace bench {

// Announces every second, a time-out of 3: the loss figure's floor is 3 s.
const int announceReceiptTimeout = 3;

// "ptp4l -m <options>" in a namespace, its output in logFile; pid() is
// ptp4l's own ("ip netns exec" executes it in its place).
class Ptp4lPeer {
public:
    Ptp4lPeer(const std::string& ns, const std::string& interface, int logSyncInterval,
              const std::vector<std::string>& role, const std::string& logFile);
    pid_t pid() const { return process_->pid(); }
    const std::string& log() const { return log_; }
    void kill();  // SIGKILL: a master that vanishes

private:
    std::string log_;
    std::unique_ptr<ptpd::linuxptp::Ptp4lProcess> process_;
};

// A master, waited for until it is grandmaster; its management socket is
// logFile + ".uds".
std::unique_ptr<Ptp4lPeer> startMaster(const linuxptptest::NetnsPair& pair, int logSyncInterval,
                                       const std::string& logFile);
// A bare slave printing a "master offset" line for every frequency
// estimate, its management socket in runDirectory (which must exist), and
// logging as the engine's ptp4l does (no syslog, verbose).  With a
// monitorPath it pushes every Sync and Delay_Resp there (slave_event_monitor).
std::unique_ptr<Ptp4lPeer> startBareSlave(const linuxptptest::NetnsPair& pair, int logSyncInterval,
                                          const std::string& logFile,
                                          const std::string& runDirectory,
                                          const std::string& monitorPath = "");

// One plug-in instance in the slave namespace, slave-only at the given
// sync interval; its ptpd_wrapper's and ptp4l's output go to logFile.
// The calling thread must already be in the slave namespace: the plug-in's
// sessions and daemon live in the namespace of the thread that starts them.
class OwnInstance {
public:
    OwnInstance(const linuxptptest::NetnsPair& pair, int logSyncInterval,
                const std::string& directory, const std::string& logFile);
    ~OwnInstance();
    OwnInstance(const OwnInstance&) = delete;
    OwnInstance& operator=(const OwnInstance&) = delete;

    void* id() { return &slot_; }
    // Throws std::runtime_error when the start fails.
    void start();
    pid_t daemon() { return kotrtest_getPtpdPid(&slot_); }

private:
    TRInstance* slot_ = nullptr;
    std::string logFile_;
    std::string runDirectory_;
};

}  // namespace bench

#endif
