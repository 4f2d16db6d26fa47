// Engines for the end-to-end tests.
#include "tests/tools/ptpd_wrapper/linuxptp/netns_engine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/common/child_check.h"

namespace linuxptptest {

using namespace std::chrono;

ptpd::CommandLine slaveOnlyCommandLine(const NetnsPair& pair, const std::string& instID) {
    return {{"instID", instID},
            {"rpcServerInst", "0"},
            {"interface", pair.slaveInterface()},
            {"priority1", "128"},
            {"priority2", "128"},
            {"bmcaMode", "slaveonly"},
            {"hwTimestamping", "0"},
            {"logSyncInterval", "0"},
            {"logAnnounceInterval", "0"},
            {"announceReceiptTimeout", "3"},
            {"enableBridging", "0"},
            {"localClockId", "FF:FF:FF:FF:FF:FF:FF:FF"},
            {"ptpTimescale", "0"},
            {"applyUtcOffset", "0"}};
}

EngineInNamespace::EngineInNamespace(const std::string& ns, ptpd::CommandLine commandLine,
                                     ptpd::DaemonConfig config, std::function<void()> inThread)
    : engine_(std::move(commandLine), std::move(config)) {
    thread_ = std::thread([this, ns, inThread] {
        try {
            enterNamespace(ns);
            if (inThread) inThread();
            result_ = engine_.run(sink_, stop_);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            result_ = 99;
        }
        done_ = true;
    });
}

EngineInNamespace::~EngineInNamespace() { finish(); }

bool EngineInNamespace::waitDone(milliseconds bound) {
    auto deadline = steady_clock::now() + bound;
    while (!done_ && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    return done_;
}

int EngineInNamespace::finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return result_;
}

DaemonOutcome runDaemonProcess(const std::string& ns, const ptpd::CommandLine& commandLine,
                               const ptpd::DaemonConfig& config, const std::string& errorFile,
                               milliseconds bound) {
    pid_t daemon = fork();
    if (daemon == 0) {
        int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        CHILD_CHECK(fd >= 0 && dup2(fd, STDERR_FILENO) >= 0);
        static std::atomic<bool> stop{false};
        bool entered = true;
        try {
            enterNamespace(ns);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            entered = false;
        }
        CHILD_CHECK(entered);
        ptpd::linuxptp::LinuxPtpEngine engine(commandLine, config);
        RecordingSink sink;
        _exit(engine.run(sink, stop));
    }
    DaemonOutcome outcome{-1, ""};
    if (daemon < 0) return outcome;
    auto deadline = steady_clock::now() + bound;
    int status = 0;
    pid_t collected;
    while ((collected = waitpid(daemon, &status, WNOHANG)) == 0 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    if (collected == 0) {
        kill(daemon, SIGKILL);
        waitpid(daemon, &status, 0);
    } else if (collected == daemon) {
        outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::ifstream file(errorFile);
    std::stringstream text;
    text << file.rdbuf();
    outcome.errors = text.str();
    return outcome;
}

}  // namespace linuxptptest
