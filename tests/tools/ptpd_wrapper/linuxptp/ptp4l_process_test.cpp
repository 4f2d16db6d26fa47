// The ptp4l child process: started without CAP_SYS_TIME in any set, stopped
// with SIGTERM or, when it ignores that, SIGKILL after the bound.
#include "tools/ptpd_wrapper/linuxptp/ptp4l_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/common/process_table.h"

namespace {

using ptpd::linuxptp::Ptp4lProcess;
using std::chrono::milliseconds;

// A hexadecimal field ("CapEff", "NoNewPrivs") of a process's status, as a number.
uint64_t capabilities(pid_t pid, const std::string& field) {
    const std::string text = testsupport::statusField(pid, field);
    if (!text.empty()) return std::stoull(text, nullptr, 16);
    ADD_FAILURE() << "no " << field << " for " << pid;
    return ~uint64_t{0};
}

bool hasExecuted(pid_t pid, const std::string& program) {
    return testsupport::processName(pid) == program;
}

TEST(Ptp4lProcess, ChildHasNoSysTimeCapabilityInAnySet) {
    constexpr uint64_t sysTime = uint64_t{1} << 25;
    Ptp4lProcess child({"sleep", "30"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hasExecuted(child.pid(), "sleep") && std::chrono::steady_clock::now() < deadline) {
        usleep(10000);
    }
    ASSERT_TRUE(hasExecuted(child.pid(), "sleep"));
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_EQ(capabilities(child.pid(), field) & sysTime, 0u) << field;
    }
    // no_new_privs keeps a later exec from gaining it back.
    EXPECT_EQ(capabilities(child.pid(), "NoNewPrivs"), 1u);
    if (geteuid() == 0) {
        // Only a process with CAP_SETPCAP can shrink its bounding set.
        EXPECT_EQ(capabilities(child.pid(), "CapBnd") & sysTime, 0u);
        // The drop is specific: root's other capabilities stay.
        EXPECT_NE(capabilities(child.pid(), "CapEff") & (uint64_t{1} << 12), 0u) << "CAP_NET_ADMIN";
    }
    child.stop(milliseconds(5000));
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.exitDescription(), "killed by signal 15");
}

// A terminal's Ctrl-C or a signal to the daemon's process group must not
// reach ptp4l: the daemon stops it itself.
TEST(Ptp4lProcess, ChildRunsInASessionOfItsOwn) {
    Ptp4lProcess child({"sleep", "30"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hasExecuted(child.pid(), "sleep") && std::chrono::steady_clock::now() < deadline) {
        usleep(10000);
    }
    ASSERT_TRUE(hasExecuted(child.pid(), "sleep"));
    EXPECT_EQ(getsid(child.pid()), child.pid());
    EXPECT_EQ(getpgid(child.pid()), child.pid());
    EXPECT_NE(getpgid(child.pid()), getpgrp());
    child.stop(milliseconds(5000));
    EXPECT_EQ(child.exitDescription(), "killed by signal 15");
}

TEST(Ptp4lProcess, ChildInheritsOnlyTheStandardDescriptors) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);  // not close-on-exec, like the host connection
    std::string marker = "/proc/self/fd/" + std::to_string(pipeFds[1]);
    Ptp4lProcess child(
        {"sh", "-c",
         "test -e " + marker + " && exit 1; test -e /proc/self/fd/2 || exit 2; exit 0"});
    while (child.running()) usleep(10000);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(child.exitDescription(), "exited with status 0");
}

TEST(Ptp4lProcess, ProcessIgnoringTermIsKilledAfterTheBound) {
    // An ignored signal stays ignored across exec: sleep itself ignores TERM.
    Ptp4lProcess child({"sh", "-c", "trap '' TERM; exec sleep 30"});
    usleep(300000);  // let the shell install its trap
    auto start = std::chrono::steady_clock::now();
    child.stop(milliseconds(500));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(child.exitDescription(), "killed by signal 9");
    EXPECT_GE(took, milliseconds(500));
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(Ptp4lProcess, ExitIsReportedAndAMissingProgramEndsWith127) {
    Ptp4lProcess exits({"sh", "-c", "exit 3"});
    while (exits.running()) usleep(10000);
    EXPECT_EQ(exits.exitDescription(), "exited with status 3");
    Ptp4lProcess missing({"/nonexistent/ptp4l"});
    while (missing.running()) usleep(10000);
    EXPECT_EQ(missing.exitDescription(), "exited with status 127");
}

}  // namespace
