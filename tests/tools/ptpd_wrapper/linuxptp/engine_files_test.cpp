// The files the linuxptp engine writes: its run directory must be its own,
// links planted next to its files are never followed, two daemons may share
// a dump file, and files left by a daemon that died are removed by the next
// one for the same interface and instance number.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/other_user.h"
#include "tests/common/temporary_directory.h"
#include "tests/tools/ptpd_wrapper/linuxptp/recording_sink.h"
#include "tests/tools/ptpd_wrapper/linuxptp/system_probe.h"
#include "tools/ptpd_wrapper/base/atomic_file.h"
#include "tools/ptpd_wrapper/base/command_line.h"
#include "tools/ptpd_wrapper/linuxptp/linuxptp_engine.h"

namespace {

using daemonfilestest::contentOf;
using linuxptptest::filesIn;

// Runs the engine once with a ptp4l that ends at once: every file is
// written before ptp4l starts.
class EngineFiles : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        config_.engine = ptpd::EngineKind::linuxptp;
        config_.runDirectory = dir_.file("run");
        // The standard command false ends at once with status 1, which is where "ptp4l exited with
        // status 1" in the tests comes from.
        config_.ptp4lPath = "false";
        commandLine_ = {{"instID", "55aa" + std::to_string(getpid())},
                        {"rpcServerInst", "3"},
                        {"interface", "nosuchif0"}};
    }
    // The engine is built anew on each call, so a test changes config_ and commandLine_ first and
    // then calls this. stop stays false throughout: the run has to end by itself, through a
    // refusal or through the end of ptp4l. The exit code lands in result_ and the engine's
    // messages are returned.
    std::string run() {
        ptpd::linuxptp::LinuxPtpEngine engine(commandLine_, config_);
        std::atomic<bool> stop{false};
        testing::internal::CaptureStderr();
        result_ = engine.run(sink_, stop);
        return testing::internal::GetCapturedStderr();
    }

    testsupport::TemporaryDirectory dir_;
    ptpd::DaemonConfig config_;
    ptpd::CommandLine commandLine_;
    linuxptptest::RecordingSink sink_;
    // No run has happened yet; the tests expect 1 after a failed run, so a forgotten run() cannot
    // pass for one.
    int result_ = -1;
};

// As EngineFiles, with a directory of the other user's and a file of root's.
class EngineFilesAmongOtherUsers : public EngineFiles {
protected:
    // GTEST_SKIP returns from here before the base SetUp, and googletest then leaves out the test
    // body, so nothing below runs without the second user.
    void SetUp() override {
        const std::string reason = daemonfilestest::otherUserUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        EngineFiles::SetUp();
        shared_ = dir_.file("shared");
        victim_ = dir_.file("victim");
        ASSERT_TRUE(daemonfilestest::makeOtherUsersDirectory(shared_));
        ASSERT_TRUE(daemonfilestest::makeVictim(victim_, victimText));
    }
    static constexpr const char* victimText = "root's secret\n";
    std::string shared_, victim_;
};

TEST_F(EngineFilesAmongOtherUsers, LinkPlantedNextToTheDumpFileIsNotFollowed) {
    const std::string dump = shared_ + "/dump.conf";
    commandLine_["configDumpFile"] = dump;
    // The link sits at the name a writer would use if it just added .tmp to the target. Opening
    // that name for writing would overwrite the victim through the link. The dump itself must
    // still succeed, and the exit message of ptp4l shows that the engine got past writing it.
    ASSERT_TRUE(daemonfilestest::plantSymlink(victim_, dump + ".tmp"));
    const std::string errors = run();
    EXPECT_EQ(contentOf(victim_), victimText);
    EXPECT_NE(contentOf(dump).find("[nosuchif0]"), std::string::npos) << errors;
    EXPECT_NE(errors.find("ptp4l exited with status 1"), std::string::npos) << errors;
}

TEST_F(EngineFilesAmongOtherUsers, DumpTargetThatIsALinkIsRefused) {
    const std::string dump = shared_ + "/dump.conf";
    commandLine_["configDumpFile"] = dump;
    ASSERT_TRUE(daemonfilestest::plantSymlink(victim_, dump));
    const std::string errors = run();
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(contentOf(victim_), victimText);
    EXPECT_NE(errors.find("ptpd_wrapper: cannot write " + dump + ": it is not a regular file"),
              std::string::npos)
        << errors;
    // The refusal must also leave nothing behind in the run directory, such as a configuration
    // written before the dump failed.
    EXPECT_TRUE(filesIn(config_.runDirectory).empty());
}

TEST_F(EngineFilesAmongOtherUsers, RunDirectoryOthersCanWriteToIsRefused) {
    // Owner and mode are tested apart: the first row has a harmless mode but the wrong owner, the
    // others belong to root but let more than the owner write. The sticky bit does not excuse a
    // directory, since others can still create names in it.
    const struct {
        const char* kind;
        uid_t owner;
        mode_t mode;
    } cases[] = {
        {"owned by another user", daemonfilestest::otherUser, 0755},
        {"writable by everyone", 0, 0777},
        {"writable by everyone, sticky", 0, 01777},
        {"writable by its group", 0, 0775},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string runDirectory =
            dir_.file(std::string("run-") + std::to_string(c.mode) + "-" + std::to_string(c.owner));
        // mkdir's mode is cut by the umask, while chmod sets exactly the bits given, so the mode
        // under test is applied last. Until then only the owner can enter. The mode appears in the
        // name in decimal: 0777 owned by root gives run-511-0.
        ASSERT_EQ(mkdir(runDirectory.c_str(), 0700), 0);
        ASSERT_EQ(chown(runDirectory.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(runDirectory.c_str(), c.mode), 0);
        config_.runDirectory = runDirectory;
        // Links at every name the engine's files could be given, planted
        // by the user who can write there.
        const std::string pid = std::to_string(getpid());
        // The stems cover names built from the instID, from interface and rpcServerInst, and from
        // the instance key, each with this process's id, because the engine runs inside the test
        // process.
        for (const std::string& stem :
             {"ptp4l-" + commandLine_["instID"] + "-" + pid, "ptp4l-nosuchif0-3-" + pid,
              "ptp4l-" + ptpd::instanceKey(commandLine_) + "-" + pid}) {
            for (const char* suffix : {".conf", ".conf.tmp"}) {
                ASSERT_TRUE(daemonfilestest::asOtherUser([&] {
                    const std::string link = runDirectory + "/" + stem + suffix;
                    // In a directory of the other user the link has to be created. In root's
                    // directories a failure is accepted, because the group-writable one need not
                    // admit that user; the refusal is checked all the same.
                    return symlink(victim_.c_str(), link.c_str()) == 0 || c.owner == 0;
                }));
            }
        }
        const std::string errors = run();
        EXPECT_EQ(result_, 1);
        EXPECT_EQ(contentOf(victim_), victimText);
        EXPECT_NE(errors.find("ptpd_wrapper: run directory " + runDirectory), std::string::npos)
            << errors;
        // result_ is 1 as well when ptp4l itself fails, so the exit code does not tell the two
        // apart. The absent exit message shows that the engine gave up before starting it.
        EXPECT_EQ(errors.find("ptp4l exited"), std::string::npos) << errors;
    }
}

TEST_F(EngineFiles, NewRunDirectoryGetsMode0755WhateverTheUmask) {
    config_.runDirectory = dir_.file("new/run");
    // With this mask a plain mkdir with 0755 would give 0700, so the engine has to set the mode
    // itself, on the parent it creates as well as on the run directory. The mask belongs to the
    // whole process and is put back right after the run.
    const mode_t previous = umask(077);
    run();
    umask(previous);
    for (const std::string& path : {dir_.file("new"), config_.runDirectory}) {
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 07777, 0755u) << path;
    }
}

// The JSON status names ptp4l's socket from what the engine reports: once,
// even when ptp4l then fails at once.
TEST_F(EngineFiles, ManagementSocketIsReportedToTheSink) {
    run();
    EXPECT_EQ(result_, 1);
    const auto sockets = sink_.managementSockets();
    ASSERT_EQ(sockets.size(), 1u);
    // The process id in the name is the daemon's, here the test's own, and not that of the ptp4l
    // child.
    EXPECT_EQ(sockets[0].value, config_.runDirectory + "/ptp4l-" + ptpd::instanceKey(commandLine_) +
                                    "-" + std::to_string(getpid()) + ".sock");
}

// Both threads replace the same target 200 times. With one shared temporary name, one thread could
// rename the file away before the other got to its own rename, which would then fail. The file
// must end as one whole text, never a mixture, and no temporary file may remain beside it.
TEST(SharedDumpFile, TwoWritersOfOneFileBothSucceed) {
    testsupport::TemporaryDirectory dir;
    const std::string dump = dir.file("dump.conf");
    const std::string texts[] = {"[global]\nfirst 1\n", "[global]\nsecond 2\n"};
    std::atomic<int> failures{0};
    std::string firstFailure;
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            try {
                ptpd::writeFileAtomically(dump, text, ptpd::FileSync::beforeRename);
            } catch (const std::exception& error) {
                // The increment returns the old value, so just one thread ever sees 0 and writes
                // the string; no lock is needed, and it is read only after both joins. Catching
                // here matters too: an exception leaving a thread function ends the whole process.
                if (failures++ == 0) firstFailure = error.what();
            }
        }
    };
    std::thread first(writer, texts[0]);
    std::thread second(writer, texts[1]);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0) << firstFailure;
    const std::string last = contentOf(dump);
    EXPECT_TRUE(last == texts[0] || last == texts[1]) << last;
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"dump.conf"});
}

// A process id that no process has: a child that has ended and was collected.
pid_t pidOfAnEndedProcess() {
    // _exit keeps the child from running the exit handlers and flushing the buffers it inherited
    // from the test. The parent must collect it, because an ended child keeps its process id until
    // waitpid.
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(EngineFiles, FilesOfADeadDaemonForTheSameInstanceAreRemoved) {
    ASSERT_EQ(mkdir(config_.runDirectory.c_str(), 0755), 0);
    // This child only holds a process id that is in use, standing in for a second daemon that is
    // still running.
    pid_t alive = fork();
    if (alive == 0) {
        pause();
        _exit(0);
    }
    const std::string dead = std::to_string(pidOfAnEndedProcess());
    auto filesOf = [](const std::string& stem) {
        return std::vector<std::string>{stem + ".conf", stem + ".sock", stem + ".client"};
    };
    // Without a statusFile the key is the interface and the instID.
    const std::string key = ptpd::instanceKey(commandLine_);
    ASSERT_EQ(key, "nosuchif0_" + commandLine_["instID"]);
    const std::vector<std::string> stale = filesOf("ptp4l-" + key + "-" + dead);
    std::vector<std::string> kept;
    // Near misses that must survive: the same key with a living process, the key with a 3
    // appended, the key with an x before it, and a stem without the instID. A cleanup that matched
    // by prefix or by searching within the name, or that did not check the process, would delete
    // some of them.
    for (const std::string& stem :
         {"ptp4l-" + key + "-" + std::to_string(alive), "ptp4l-" + key + "3-" + dead,
          "ptp4l-x" + key + "-" + dead, "ptp4l-nosuchif0-3-" + dead}) {
        for (const std::string& name : filesOf(stem)) kept.push_back(name);
    }
    for (const std::string& name : stale) dir_.write("run/" + name, "old\n");
    for (const std::string& name : kept) dir_.write("run/" + name, "other\n");

    const std::string errors = run();
    // The child must live until run() has returned, or its files would count as stale too. waitpid
    // then collects it.
    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
    std::vector<std::string> left = filesIn(config_.runDirectory);
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    // Equality covers both directions: the stale files are gone, the others are untouched, and the
    // engine has also removed the files of its own run. Both lists are sorted because a directory
    // listing has no fixed order.
    EXPECT_EQ(left, kept) << errors;
}

}  // namespace
