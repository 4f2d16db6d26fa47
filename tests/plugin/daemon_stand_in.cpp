// Daemon roles of the test binary and the test side of their reports.
#include "tests/plugin/daemon_stand_in.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "marlet/test_hooks.h"
#include "marlet/trsubproc_client.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/open_descriptors.h"

namespace standin {

const char* const exitsAtOnce = "daemonExitsAtOnce";
const char* const endsOnTerm = "daemonEndsOnTerm";
const char* const ignoresTerm = "daemonIgnoresTerm";
const char* const callsHost = "daemonCallsHost";
const char* const callsHostReason = "stand-in call";

namespace {

const char reportDirVariable[] = "MARLET_TEST_REPORT_DIR";

std::string reportPath(const std::string& dir, const std::string& instanceId) {
    return dir + "/" + instanceId + ".report";
}

// Written to a temporary name and renamed, so a reader sees all or nothing.
void writeReport(const std::vector<std::string>& args, const std::vector<int>& fds) {
    const char* dir = std::getenv(reportDirVariable);
    if (dir == nullptr || args.size() < 2) return;
    const std::string path = reportPath(dir, args[1]);
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary);
        out << "pid " << getpid() << "\nfds";
        for (int fd : fds) out << ' ' << fd;
        out << "\ntargets";
        for (int fd = 0; fd <= 2; ++fd) out << ' ' << testsupport::descriptorTarget(fd);
        out << "\nargs";
        for (const std::string& arg : args) out << ' ' << arg;
        out << '\n';
    }
    std::rename(temporary.c_str(), path.c_str());
}

[[noreturn]] void waitForever() {
    for (;;) pause();
}

bool readReport(const std::string& path, Report* report) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "pid") words >> report->pid;
        for (std::string word; key == "fds" && words >> word;)
            report->descriptors.push_back(std::stoi(word));
        for (std::string word; key == "args" && words >> word;) report->args.push_back(word);
        for (std::string word; key == "targets" && words >> word;) {
            report->standardTargets.push_back(word);
        }
    }
    return true;
}

}  // namespace

bool ReportDirectory::waitForReport(TRInstance** slot, std::chrono::milliseconds timeout,
                                    Report* report) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string file = reportPath(path(), instanceIdText(slot));
    while (std::chrono::steady_clock::now() < deadline) {
        if (readReport(file, report)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void setRoleEnvironment(const char* role, const ReportDirectory* reports) {
    setenv("MARLET_TEST_DAEMON_ROLE", role, 1);
    if (reports != nullptr) setenv(reportDirVariable, reports->path().c_str(), 1);
}

void pointAtTestBinary(TRInstance** slot) {
    kotrtest_setSubprocArgv0(slot, testsupport::testBinaryPath().c_str());
}

void useRole(TRInstance** slot, const char* role, const ReportDirectory* reports) {
    setRoleEnvironment(role, reports);
    pointAtTestBinary(slot);
}

std::string instanceIdText(TRInstance** slot) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", reinterpret_cast<unsigned long>(slot));
    return text;
}

}  // namespace standin

// The descriptors are taken first, before the role opens anything itself.
MARLET_CHILD_ROLE(daemonExitsAtOnce) { return 0; }

MARLET_CHILD_ROLE(daemonEndsOnTerm) {
    standin::writeReport(args, testsupport::openDescriptors());
    standin::waitForever();
}

MARLET_CHILD_ROLE(daemonIgnoresTerm) {
    std::vector<int> fds = testsupport::openDescriptors();
    std::signal(SIGTERM, SIG_IGN);
    standin::writeReport(args, fds);
    standin::waitForever();
}

// Alternates the clock accuracy, so that no call is skipped as unchanged.
MARLET_CHILD_ROLE(daemonCallsHost) {
    standin::writeReport(args, testsupport::openDescriptors());
    CHILD_CHECK(args.size() >= 4);
    CHILD_CHECK(trsubprocClient_initialize(args[1].c_str(), args[3].c_str()) == 0);
    for (int8_t accuracy = 0x20;; accuracy = accuracy == 0x20 ? 0x21 : 0x20) {
        std::printf("calling the host\n");
        std::fflush(stdout);
        std::fprintf(stderr, "calling the host\n");
        koerr_Status status = KOERR_STATUS_INIT;
        trsubprocClient_setTRQuality(6, accuracy, accuracy, 0x4E5D, standin::callsHostReason,
                                     &status);
        if (status.json != nullptr) status.reallocate(&status, 0);
        CHILD_CHECK(status.code == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
