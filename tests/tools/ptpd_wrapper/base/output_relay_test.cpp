// The daemon's marked output: a child's lines through the relay, the
// daemon's own through its prefixed standard streams, and the instance key.
#include "tools/ptpd_wrapper/base/output_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/process_runner.h"
#include "tools/ptpd_wrapper/base/command_line.h"

namespace {

using namespace std::chrono;
using ptpd::OutputRelay;

// A pipe whose read end the test drains once the writer is done.
struct Capture {
    int ends[2] = {-1, -1};
    Capture() {
        if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    }
    ~Capture() {
        for (int fd : ends) {
            if (fd >= 0) close(fd);
        }
    }
    int target() const { return ends[1]; }
    std::string drain() {
        close(ends[1]);
        ends[1] = -1;
        std::string text;
        char chunk[4096];
        ssize_t n;
        while ((n = read(ends[0], chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }
};

// sh -c script with the relay's pipes as its standard output and error.
testsupport::ChildProcess startShell(const std::string& script, const OutputRelay& relay) {
    testsupport::ProcessSetup setup;
    setup.output = testsupport::Stream::descriptor(relay.childOutput());
    setup.errors = testsupport::Stream::descriptor(relay.childErrors());
    return testsupport::ChildProcess("/bin/sh", {"-c", script}, setup);
}

TEST(OutputRelay, EachLineOfTheChildIsPrefixedOnTheStreamItCameOn) {
    const std::string longLine(2 * OutputRelay::longestLine + 100, 'x');
    const struct {
        const char* what;
        std::string script;
        std::string output, errors;
    } cases[] = {
        {"lines in their order", "echo one; echo two", "ethT-3 sh: one\nethT-3 sh: two\n", ""},
        {"standard error stays standard error", "echo fine; echo oops >&2", "ethT-3 sh: fine\n",
         "ethT-3 sh: oops\n"},
        {"a last line without its line feed", "printf 'no end'", "ethT-3 sh: no end\n", ""},
        {"an empty line", "echo", "ethT-3 sh: \n", ""},
        {"a line written in pieces", "printf 'a'; sleep 0.2; printf 'b\\n'", "ethT-3 sh: ab\n", ""},
        {"a long line in pieces, each prefixed", "echo " + longLine,
         "ethT-3 sh: " + longLine.substr(0, OutputRelay::longestLine) +
             "\nethT-3 sh: " + longLine.substr(OutputRelay::longestLine, OutputRelay::longestLine) +
             "\nethT-3 sh: " + std::string(100, 'x') + "\n",
         ""},
        {"nothing at all", "true", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Capture output, errors;
        OutputRelay relay("ethT-3", "sh", output.target(), errors.target());
        testsupport::ChildProcess child = startShell(c.script, relay);
        ASSERT_GT(child.pid(), 0);
        relay.start();
        EXPECT_EQ(child.waitFor(seconds(30)), 0);
        relay.finish();
        EXPECT_EQ(output.drain(), c.output);
        EXPECT_EQ(errors.drain(), c.errors);
        EXPECT_EQ(relay.linesDropped(), 0);
    }
}

// The last lines on standard error are what the child said about its end:
// kept, few and bounded, oldest first, without the child's own time stamp;
// standard output and blank lines not.
TEST(OutputRelay, KeepsTheChildsLastErrorLines) {
    const std::string longLine(OutputRelay::errorLineKept + 50, 'e');
    const struct {
        const char* what;
        std::string script;
        std::string kept;
    } cases[] = {
        {"nothing on standard error", "echo fine", ""},
        {"one line", "echo fine; echo 'bad option' >&2; echo after", "bad option"},
        {"only the last ones, oldest first", "for i in 1 2 3 4 5; do echo \"error $i\" >&2; done",
         "error 3; error 4; error 5"},
        {"blank lines are passed over", "echo first >&2; echo >&2; echo '  ' >&2", "first"},
        {"a long line is cut", "echo " + longLine + " >&2",
         longLine.substr(0, OutputRelay::errorLineKept)},
        {"a last line without its line feed", "printf 'no end' >&2", "no end"},
        {"the child's own time stamp is left out", "echo 'sh[1014.768]: ioctl failed' >&2",
         "ioctl failed"},
        {"another program's stamp is kept", "echo 'ptp4l[1014.768]: ioctl failed' >&2",
         "ptp4l[1014.768]: ioctl failed"},
        {"brackets that are no stamp are kept", "echo 'sh[x]: odd' >&2", "sh[x]: odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Capture output, errors;
        OutputRelay relay("ethT-6", "sh", output.target(), errors.target());
        testsupport::ChildProcess child = startShell(c.script, relay);
        ASSERT_GT(child.pid(), 0);
        relay.start();
        EXPECT_EQ(child.waitFor(seconds(30)), 0);
        relay.finish();
        EXPECT_EQ(relay.lastErrorLines(), c.kept);
    }
}

// Lines that could not be written are still kept.
TEST(OutputRelay, KeepsErrorLinesItCouldNotWrite) {
    Capture output;
    close(output.ends[0]);
    output.ends[0] = -1;
    OutputRelay relay("ethT-7", "sh", output.target(), output.target());
    testsupport::ChildProcess child = startShell("echo 'cannot open device' >&2", relay);
    ASSERT_GT(child.pid(), 0);
    relay.start();
    EXPECT_EQ(child.waitFor(seconds(30)), 0);
    relay.finish();
    EXPECT_EQ(relay.linesDropped(), 1);
    EXPECT_EQ(relay.lastErrorLines(), "cannot open device");
}

// The host's reader stalls: the child must not wait for it, and the relay
// must still end within its bound.
TEST(OutputRelay, AStalledReaderCostsLinesNotTheChildsTime) {
    Capture output;
    // Full before the child starts, and never read until the end.
    fcntl(output.target(), F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'f');
    while (write(output.target(), block.data(), block.size()) > 0) {
    }
    fcntl(output.target(), F_SETFL, 0);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    OutputRelay relay("ethT-4", "sh", output.target(), devNull);
    // Far more than a pipe holds: a child that waited for the reader would
    // need about a second a line.
    testsupport::ChildProcess child = startShell(
        "i=0; while [ $i -lt 5000 ]; do echo \"line $i, padded to fill the pipe quickly\"; "
        "i=$((i+1)); done",
        relay);
    ASSERT_GT(child.pid(), 0);
    relay.start();
    const auto began = steady_clock::now();
    EXPECT_NE(child.waitFor(seconds(60)), -1) << "the child waited for the stalled reader";
    const auto finishBegan = steady_clock::now();
    relay.finish(seconds(2));
    const auto finished = steady_clock::now();
    EXPECT_LT(finished - finishBegan, seconds(20)) << "finish holds to its bound";
    EXPECT_LT(finishBegan - began, seconds(30));
    EXPECT_GT(relay.linesDropped(), 0);
    close(devNull);
}

// The host's reader has gone: the relay's writes fail, and neither the
// child nor this process (the daemon) gets SIGPIPE.
TEST(OutputRelay, AReaderThatWentAwayCostsLinesNotTheProcess) {
    Capture output;
    close(output.ends[0]);
    output.ends[0] = -1;
    OutputRelay relay("ethT-5", "sh", output.target(), output.target());
    testsupport::ChildProcess child = startShell("echo one; echo two >&2; echo three", relay);
    ASSERT_GT(child.pid(), 0);
    relay.start();
    EXPECT_EQ(child.waitFor(seconds(30)), 0);
    relay.finish();
    EXPECT_EQ(relay.linesDropped(), 3);
}

// The key comes from the status file, which the host keeps for the
// instance across restarts, never from the instance number, which every
// initialize changes.
TEST(InstanceKey, ComesFromTheStatusFileNotTheInstanceNumber) {
    const struct {
        const char* statusFile;  // nullptr: none given
        const char* interface;
        const char* key;
    } cases[] = {
        {"/run/marlet/ptp-eth0_1.status", "eth0", "eth0_1"},
        {"/run/marlet/ptp-enp3s0f1_12.status", "enp3s0f1", "enp3s0f1_12"},
        {"/tmp/demo/vslave.status", "vslave", "vslave"},
        {"/tmp/demo/ptp-br-lan_2.status", "br-lan", "br%2Dlan_2"},
        {"/tmp/demo/a b.txt", "a b", "a%20b.txt"},
        {"/tmp/demo/", "eth3", "eth3_55d0c3a1b2c0"},
        // The plug-in's default: the interface and the instID.
        {nullptr, "eth2", "eth2_55d0c3a1b2c0"},
    };
    // A long name is cut, and names cut alike stay apart.
    const std::string longName(60, 'n');
    const ptpd::CommandLine longA = {{"instID", "1"},
                                     {"statusFile", "/run/" + longName + "a.status"}};
    const ptpd::CommandLine longB = {{"instID", "1"},
                                     {"statusFile", "/run/" + longName + "b.status"}};
    EXPECT_EQ(ptpd::instanceKey(longA).size(), 40u) << ptpd::instanceKey(longA);
    EXPECT_EQ(ptpd::instanceKey(longA).substr(0, 31), longName.substr(0, 31));
    EXPECT_NE(ptpd::instanceKey(longA), ptpd::instanceKey(longB));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        for (const char* instanceNumber : {"0", "7"}) {
            ptpd::CommandLine commandLine = {{"instID", "55d0c3a1b2c0"},
                                             {"rpcServerInst", instanceNumber},
                                             {"interface", c.interface}};
            if (c.statusFile != nullptr) commandLine["statusFile"] = c.statusFile;
            EXPECT_EQ(ptpd::instanceKey(commandLine), c.key);
        }
    }
}

MARLET_CHILD_ROLE(printsThroughPrefixedStreams) {
    CHILD_CHECK(ptpd::prefixStandardStreams("ethT-7 "));
    std::printf("one\n");
    std::printf("two ");
    std::printf("halves\n");
    std::fprintf(stderr, "ptpd_wrapper: oops\n");
    // Written to the descriptor, as a sanitizer's report: left as it is.
    const char raw[] = "raw\n";
    ssize_t ignored = write(1, raw, sizeof raw - 1);
    (void)ignored;
    std::printf("%s", "no end");
    return 0;  // exit flushes the rest
}

TEST(PrefixedStandardStreams, EveryStdioLineBeginsWithThePrefixAndNothingIsHeldBack) {
    const testsupport::ChildResult result =
        testsupport::runChildRole("printsThroughPrefixedStreams");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output,
              "ethT-7 one\nethT-7 two halves\nethT-7 ptpd_wrapper: oops\nraw\nethT-7 no end");
}

}  // namespace
