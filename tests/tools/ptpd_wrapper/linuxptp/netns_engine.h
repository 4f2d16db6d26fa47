// The engine's side of an end-to-end run in a NetnsPair: the engine on a
// thread of its own (or in a forked daemon process) in the slave namespace.
#ifndef MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_NETNS_ENGINE_H
#define MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_NETNS_ENGINE_H

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/tools/ptpd_wrapper/linuxptp/netns_pair.h"
#include "tests/tools/ptpd_wrapper/linuxptp/recording_sink.h"
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"

namespace linuxptptest {

// The command line the plug-in would give a slave-only instance on the
// pair's slave interface, announce interval 1 s, time-out 3.
ptpd::CommandLine slaveOnlyCommandLine(const NetnsPair& pair, const std::string& instID);

class EngineInNamespace {
public:
    // inThread, when given, runs on the engine's thread in ns before the engine.
    EngineInNamespace(const std::string& ns, ptpd::CommandLine commandLine,
                      ptpd::DaemonConfig config, std::function<void()> inThread = {});
    ~EngineInNamespace();

    RecordingSink& sink() { return sink_; }
    // True once the engine's run has returned.
    bool waitDone(std::chrono::milliseconds bound);
    // Sets the stop flag, waits for the engine, and returns its result.
    int finish();

private:
    ptpd::linuxptp::LinuxPtpEngine engine_;
    RecordingSink sink_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> result_{-1};
    std::thread thread_;
};

struct DaemonOutcome {
    int exitStatus;      // -1 when it did not end within the bound
    std::string errors;  // what it wrote to standard error
};

// The engine as ptpd_wrapper runs it, in a forked process in ns with its
// standard error in errorFile; waits at most bound for it to end (and
// kills it when it does not).
DaemonOutcome runDaemonProcess(const std::string& ns, const ptpd::CommandLine& commandLine,
                               const ptpd::DaemonConfig& config, const std::string& errorFile,
                               std::chrono::milliseconds bound);

}  // namespace linuxptptest

#endif
