// ptpd_wrapper's status file: one "name: value" line per field whatever the
// values hold, written without following links another user planted, and
// rewritten by the daemon as soon as it starts.
#include "tools/ptpd_wrapper/base/status_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/common/other_user.h"
#include "tests/common/process_runner.h"
#include "tests/common/temporary_directory.h"

namespace {

using daemonfilestest::contentOf;
using testsupport::TemporaryDirectory;

// Writes statuses to temporary directories and checks the files by reading them back, line by
// line, against this one list of keys in the order they are written. Most tests call the writer
// directly with sampleStatus(), altered where a case needs it, and also read what it says on
// standard error. The fixture adds a directory owned by another user, where links and other odd
// targets are planted before the write. The last test runs the real daemon and looks at the file
// after it has ended. A field added to the file or moved within it must be changed here as well,
// together with the line indexes in the first test.
const std::vector<std::string> statusKeys = {
    "pid",      "instID",         "interface",        "portState", "offsetFromMasterNs",
    "metaData", "selectedByHost", "selectedMetaData", "running"};

// The line feed that ends the text adds no empty line, so the count equals the number of fields.
// An empty text gives an empty vector, hence the size checks before a line is indexed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Cuts at the first colon, so colons inside a value do no harm. A line without a colon comes back
// whole and matches no key.
std::string keyOf(const std::string& line) { return line.substr(0, line.find(':')); }

// Sets only some fields; the others keep the defaults of DaemonStatus, which the plain values test
// spells out, such as portState INITIALIZING and running yes.
ptpd::DaemonStatus sampleStatus() {
    ptpd::DaemonStatus status;
    status.pid = 4242;
    status.instID = "7ffd1234";
    status.interface = "eth0";
    status.metaData = "{\"engine\":\"simulated\"}";
    return status;
}

// Each case puts control characters into one field, some followed by text that looks like another
// field, and expects them written as visible escapes.
TEST(StatusFile, EveryValueStaysOnItsOwnLine) {
    const struct {
        const char* field;
        void (*forge)(ptpd::DaemonStatus&);
        // Index of the field's line, counted from 0 in the order of statusKeys: interface is 2,
        // metaData is 5.
        size_t line;
        // The doubled backslashes stand for single ones in the file: a line feed becomes a
        // backslash and an n. The portState case gives its length, 8, because a string built
        // without it would end at the zero byte after SLAVE.
        const char* written;
    } cases[] = {
        {"interface", [](ptpd::DaemonStatus& s) { s.interface = "eth0\nrunning: no"; }, 2,
         "interface: eth0\\nrunning: no"},
        {"instID", [](ptpd::DaemonStatus& s) { s.instID = "1f\r\nportState: SLAVE"; }, 1,
         "instID: 1f\\r\\nportState: SLAVE"},
        {"metaData", [](ptpd::DaemonStatus& s) { s.metaData = "{}\nselectedByHost: yes\n"; }, 5,
         "metaData: {}\\nselectedByHost: yes\\n"},
        {"selectedMetaData", [](ptpd::DaemonStatus& s) { s.selectedMetaData = "\t\x1b\x7f"; }, 7,
         "selectedMetaData: \\t\\x1b\\x7f"},
        {"portState", [](ptpd::DaemonStatus& s) { s.portState = std::string("SLAVE\0\nx", 8); }, 3,
         "portState: SLAVE\\x00\\nx"},
    };
    TemporaryDirectory dir;
    for (const auto& c : cases) {
        ptpd::DaemonStatus status = sampleStatus();
        c.forge(status);
        const std::string path = dir.file(std::string(c.field) + ".status");
        ptpd::StatusFile(path).write(status);
        const std::vector<std::string> lines = linesOf(contentOf(path));
        // A raw line feed in the interface would make ten lines out of nine. The check is fatal
        // because the indexing below depends on the count.
        ASSERT_EQ(lines.size(), statusKeys.size()) << c.field << ":\n" << contentOf(path);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(keyOf(lines[i]), statusKeys[i]) << c.field;
        EXPECT_EQ(lines[c.line], c.written);
        // The forged "running: no" must not displace the real last line.
        EXPECT_EQ(lines.back(), "running: yes") << c.field;
    }
}

TEST(StatusFile, PlainValuesAreWrittenAsTheyAre) {
    TemporaryDirectory dir;
    const std::string path = dir.file("plain.status");
    ptpd::StatusFile(path).write(sampleStatus());
    EXPECT_EQ(
        contentOf(path),
        "pid: 4242\ninstID: 7ffd1234\ninterface: eth0\nportState: INITIALIZING\n"
        "offsetFromMasterNs: 0\nmetaData: {\"engine\":\"simulated\"}\nselectedByHost: unknown\n"
        "selectedMetaData: \nrunning: yes\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits, so
    // none of these may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// The status file's directory goes away and comes back while the daemon
// runs: each change between failing and working writes gives one line, and
// writes that keep failing or keep working say nothing more.
TEST(StatusFile, EachChangeBetweenFailingAndWorkingWritesIsReported) {
    TemporaryDirectory dir;
    const std::string folder = dir.file("status");
    const std::string path = folder + "/ptp-eth0.status";
    // One object serves all the steps, since a report depends on how its previous write went. A
    // new one for each write would have nothing to compare with.
    ptpd::StatusFile file(path);
    // Only the beginning of the message; the reason after the colon is not compared.
    const std::string failing = "ptpd_wrapper: cannot write status file " + path + ": ";
    const std::string working = "ptpd_wrapper: status file " + path + " written again\n";
    const struct {
        const char* step;
        bool folderExists;
        std::string firstWrite;  // what the first of two writes says; the second says nothing
    } steps[] = {
        // One step a line: clang-format would pack the rows into columns.
        // clang-format off
        {"writable from the start", true, ""},
        {"folder removed", false, failing},
        {"folder back", true, working},
        {"removed again", false, failing},
        {"back again", true, working},
        // clang-format on
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        // Existing and missing must alternate from row to row: mkdir fails on a folder that is
        // already there, and the removal needs the file written in the step before.
        if (step.folderExists) {
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        } else {
            ASSERT_EQ(remove(path.c_str()), 0);
            // rmdir takes only an empty directory, so this also shows that the working writes left
            // nothing beside the status file.
            ASSERT_EQ(rmdir(folder.c_str()), 0);
        }
        for (int write = 0; write < 2; ++write) {
            testing::internal::CaptureStderr();
            file.write(sampleStatus());
            const std::string errors = testing::internal::GetCapturedStderr();
            if (write == 0 && !step.firstWrite.empty()) {
                // Searching backwards from position 0 can match only there, which makes this a
                // test for the beginning of the text.
                EXPECT_EQ(errors.rfind(step.firstWrite, 0), 0u) << errors;
                EXPECT_EQ(linesOf(errors).size(), 1u) << errors;
            } else {
                // Covers the second write of each step and also the very first write, which works
                // and has no failure before it to report as ended.
                EXPECT_EQ(errors, "") << "write " << write;
            }
            if (step.folderExists) {
                EXPECT_EQ(linesOf(contentOf(path)).size(), statusKeys.size());
            } else {
                EXPECT_EQ(contentOf(path), "<unreadable>");
            }
        }
    }
}

// A directory the other user owns, holding the status file's target, and a
// file of root's that a link planted there points to.
class StatusFileAmongOtherUsers : public testing::Test {
protected:
    // Skips when no other user is available. A skip or a fatal failure here keeps the test body
    // from running, so the bodies can count on all three paths being set.
    void SetUp() override {
        const std::string reason = daemonfilestest::otherUserUnavailableReason();
        if (!reason.empty()) GTEST_SKIP() << reason;
        ASSERT_FALSE(dir_.path().empty());
        shared_ = dir_.file("shared");
        victim_ = dir_.file("victim");
        ASSERT_TRUE(daemonfilestest::makeOtherUsersDirectory(shared_));
        ASSERT_TRUE(daemonfilestest::makeVictim(victim_, victimText));
        target_ = shared_ + "/ptp-eth0.status";
    }

    // Writes the status and returns what the writer said on standard error.
    std::string write() {
        // A new StatusFile for each call has no earlier failure behind it, so each refusal is
        // reported and not silenced as a repetition.
        testing::internal::CaptureStderr();
        ptpd::StatusFile(target_).write(sampleStatus());
        return testing::internal::GetCapturedStderr();
    }

    static constexpr const char* victimText = "root's secret\n";
    TemporaryDirectory dir_;
    std::string shared_, victim_, target_;
};

TEST_F(StatusFileAmongOtherUsers, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
    // If the writer opened this name through the link, the status would overwrite the victim. The
    // planted link must not stop the write either: the target still gets its full set of lines.
    ASSERT_TRUE(daemonfilestest::plantSymlink(victim_, target_ + ".tmp"));
    const std::string errors = write();
    EXPECT_EQ(contentOf(victim_), victimText);
    EXPECT_EQ(linesOf(contentOf(target_)).size(), statusKeys.size()) << errors;
    struct stat info {};
    // lstat, because stat would follow a link at the target and report on the file behind it.
    ASSERT_EQ(lstat(target_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// Each row plants a target as the other user and checks afterwards that it is still there as it
// was, that the victim kept its text and that the reason was reported.
TEST_F(StatusFileAmongOtherUsers, TargetThatIsNoRegularFileIsRefused) {
    const struct {
        const char* kind;
        bool (*plant)(const std::string& victim, const std::string& target);
        bool (*unchanged)(const std::string& victim, const std::string& target);
    } cases[] = {
        {"a symbolic link",
         [](const std::string& victim, const std::string& target) {
             return daemonfilestest::plantSymlink(victim, target);
         },
         [](const std::string& victim, const std::string& target) {
             // readlink adds no terminating zero; the zeroed buffer and the byte held back provide
             // it for the comparison.
             char pointee[4096] = {};
             return readlink(target.c_str(), pointee, sizeof pointee - 1) > 0 && victim == pointee;
         }},
        {"a directory",
         [](const std::string&, const std::string& target) {
             return daemonfilestest::asOtherUser([&] { return mkdir(target.c_str(), 0755) == 0; });
         },
         [](const std::string&, const std::string& target) {
             struct stat info {};
             return lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
         }},
        {"a fifo",
         [](const std::string&, const std::string& target) {
             // Opening a fifo for writing normally blocks until a reader comes, and none comes
             // here, so the writer has to refuse it without waiting.
             return daemonfilestest::asOtherUser([&] { return mkfifo(target.c_str(), 0666) == 0; });
         },
         [](const std::string&, const std::string& target) {
             struct stat info {};
             return lstat(target.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(c.plant(victim_, target_));
        const std::string errors = write();
        EXPECT_TRUE(c.unchanged(victim_, target_));
        EXPECT_EQ(contentOf(victim_), victimText);
        EXPECT_NE(errors.find("ptpd_wrapper: cannot write status file " + target_ +
                              ": it is not a "
                              "regular file"),
                  std::string::npos)
            << errors;
        // remove deletes a link or fifo itself and also an empty directory, so one call clears the
        // name for the next row.
        ASSERT_EQ(remove(target_.c_str()), 0);
    }
}

// A daemon killed with SIGKILL leaves its last status behind; the next start
// of that instance replaces it before it waits for anything.
TEST(StatusFileOfTheDaemon, StaleStatusIsReplacedWhenTheDaemonStarts) {
    TemporaryDirectory dir;
    const std::string statusFile = dir.file("ptp-eth0.status");
    // Three lines instead of nine, and a pid other than the child's, so text left from before
    // cannot pass the checks.
    const std::string stale = "pid: 999999\ninterface: eth0\nrunning: yes\n";
    dir.write("ptp-eth0.status", stale);
    const std::string config = dir.write("ptp.conf", "engine = simulated\n");
    // Filled in by the callback that run() gives the child's pid, for comparison with the first
    // line of the file.
    pid_t daemonPid = -1;
    // No session listens for this instance: the daemon cannot connect.
    const auto result = testsupport::run(PTPD_WRAPPER_PATH,
                                         {"instID", "7e57ab1e0002", "rpcServerInst", "987655",
                                          "configFile", config, "statusFile", statusFile},
                                         [&](pid_t pid) { daemonPid = pid; });
    // The failed connection ends the daemon with status 1, and the file is read only after that.
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    const std::vector<std::string> lines = linesOf(contentOf(statusFile));
    ASSERT_EQ(lines.size(), statusKeys.size()) << contentOf(statusFile);
    EXPECT_EQ(lines.front(), "pid: " + std::to_string(daemonPid));
    // The last status tells of the end: the file does not go on claiming a running daemon after
    // this exit.
    EXPECT_EQ(lines.back(), "running: no");
}

}  // namespace
