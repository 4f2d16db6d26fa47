// Server sessions: start and stop handshakes, the socket they listen on,
// and the server-function hooks.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "marlet/trsubproc_server.h"
#include "tests/common/child_process.h"
#include "tests/common/open_descriptors.h"
#include "tests/common/syslog_capture.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/rpc/raw_socket.h"
#include "tests/rpc/test_instance.h"
#include "tests/rpc/wire_bytes.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using rpctest::RawSocket;
using rpctest::TestInstance;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string hexId(const void* id) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", reinterpret_cast<unsigned long>(id));
    return text;
}

// One isTrSelectedByZel call in raw bytes; true when its reply comes back.
bool servedOn(RawSocket& socket) {
    if (!socket.send(rpctest::messageHeader("isTrSelectedByZel", rpctest::messageCall, 0) +
                     std::string(1, '\0'))) {
        return false;
    }
    rpctest::WireMessage reply = rpctest::receiveMessage(socket, 3s);
    return reply.complete && reply.type == rpctest::messageReply;
}

// The /proc/net/unix form of an abstract name: '@' for every zero byte.
std::string procNetUnixForm(const std::string& bytes) {
    std::string text(bytes);
    for (char& c : text) c = c == '\0' ? '@' : c;
    return text;
}

bool procNetUnixListsName(const std::string& name) {
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);) {
        std::string path = line.substr(line.rfind(' ') + 1);
        if (path == name) return true;
    }
    return false;
}

// A second number of this process's own: the next pid may be another
// test process's instance number.
int32_t otherNumber(const TestInstance& instance) { return -instance.number; }

class ServerSession : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::reset();
        testsupport::clearSyslog();
    }
    void TearDown() override {
        trSubprocServerTest_setServerFunc(trSubprocServerTest_runThriftServer);
        trsubprocServer_stopServer(instance.id);
    }

    char slot = 0;
    TestInstance instance = rpctest::testInstance(&slot);
};

TEST_F(ServerSession, StartReturnsOnceListeningOnTheFullAddressStructure) {
    const auto start = Clock::now();
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    // Listening, not a fixed delay, ends the start.
    EXPECT_LT(secondsSince(start), 2.0);

    RawSocket full = RawSocket::connectTo(instance.socketName(), true);
    ASSERT_TRUE(full.valid());
    EXPECT_TRUE(servedOn(full));
    // An abstract name is matched with its length: the bare name is another.
    EXPECT_FALSE(RawSocket::connectTo(instance.socketName(), false).valid());
    EXPECT_TRUE(procNetUnixListsName(procNetUnixForm(
        std::string(instance.socketName()).append(108 - instance.socketName().size(), '\0'))));
    EXPECT_TRUE(testsupport::syslogLines().empty());
}

TEST_F(ServerSession, AfterStopTheNameIsFreeAndTheIdCanStartAgain) {
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    EXPECT_FALSE(rpctest::nameIsFree(instance.socketName()));
    trsubprocServer_stopServer(instance.id);
    EXPECT_TRUE(rpctest::nameIsFree(instance.socketName()));
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    RawSocket socket = RawSocket::connectTo(instance.socketName());
    EXPECT_TRUE(servedOn(socket));
}

TEST_F(ServerSession, SecondStartWithTheSameIdIsRefusedSilently) {
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    EXPECT_EQ(trsubprocServer_startServer(instance.id, instance.number + 1), -52031);
    EXPECT_TRUE(testsupport::syslogLines().empty());
    RawSocket socket = RawSocket::connectTo(instance.socketName());
    EXPECT_TRUE(servedOn(socket));
}

// A name another socket holds fails the start at once, without the wait
// for a server thread, and leaves no entry.
TEST_F(ServerSession, NameHeldByAnotherSocketFailsTheStartAtOnce) {
    rpctest::RawListener other(instance.socketName());
    ASSERT_TRUE(other.listening());
    const auto start = Clock::now();
    EXPECT_EQ(trsubprocServer_startServer(instance.id, instance.number), -52007);
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_EQ(testsupport::syslogLinesContaining("instance " + std::to_string(instance.number) +
                                                 " failed to start with status -52007.")
                  .size(),
              1u);
    EXPECT_EQ(trsubprocServer_startServer(instance.id, otherNumber(instance)), 0);
}

TEST_F(ServerSession, StopOfAnUnknownIdDoesNothing) {
    trsubprocServer_stopServer(instance.id);
    EXPECT_TRUE(testsupport::syslogLines().empty());
}

TEST_F(ServerSession, StopWithAConnectedIdleClientEndsWithinItsBound) {
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    RawSocket socket = RawSocket::connectTo(instance.socketName());
    ASSERT_TRUE(servedOn(socket));
    const auto start = Clock::now();
    trsubprocServer_stopServer(instance.id);
    EXPECT_LT(secondsSince(start), 3.5);
    EXPECT_TRUE(socket.closedByPeer(1s));
    EXPECT_TRUE(testsupport::syslogLinesContaining("failed to stop").empty());
    EXPECT_TRUE(rpctest::nameIsFree(instance.socketName()));
}

void* returnAtOnce(TRServerData*) { return nullptr; }

// Real time kept: the start waits out its own fixed bound before it fails.
TEST_F(ServerSession, ServerFunctionThatNeverServesFailsTheStartAndLeavesNoEntry) {
    trSubprocServerTest_setServerFunc(returnAtOnce);
    const std::string startFailure = "Thrift server session " + hexId(instance.id) + " instance " +
                                     std::to_string(instance.number) +
                                     " failed to start with status -52007.";
    const std::string stopFailure =
        "Thrift server " + hexId(instance.id) + " failed to stop. This will cause a resource leak.";
    const auto start = Clock::now();
    int32_t result = 0;
    std::thread starter(
        [&] { result = trsubprocServer_startServer(instance.id, instance.number); });
    ASSERT_TRUE(testsupport::waitForSyslog(startFailure, 10s));
    const double startFailed = secondsSince(start);
    ASSERT_TRUE(testsupport::waitForSyslog(stopFailure, 10s));
    const double stopFailed = secondsSince(start);
    starter.join();
    EXPECT_EQ(result, -52007);
    EXPECT_GT(startFailed, 2.5);
    EXPECT_LT(startFailed, 6.0);
    EXPECT_GT(stopFailed - startFailed, 2.5);
    EXPECT_LT(stopFailed - startFailed, 6.0);
    for (const auto& line : testsupport::syslogLines()) EXPECT_EQ(line.priority, LOG_ERR);

    // No entry is left: the same ID starts again with the real server.  The
    // session kept after its failed stop still holds the socket it bound
    // on the starting thread, so the new one takes another number.
    trSubprocServerTest_setServerFunc(trSubprocServerTest_runThriftServer);
    EXPECT_FALSE(rpctest::nameIsFree(instance.socketName()));
    EXPECT_EQ(trsubprocServer_startServer(instance.id, otherNumber(instance)), 0);
}

char serverThreadName[16];

void* nameThenServe(TRServerData* session) {
    prctl(PR_GET_NAME, serverThreadName);
    return trSubprocServerTest_runThriftServer(session);
}

TEST_F(ServerSession, OwnServerFunctionRunsOnAMarletThreadAndCanServe) {
    trSubprocServerTest_setServerFunc(nameThenServe);
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    EXPECT_STREQ(serverThreadName, "marlet");
    RawSocket socket = RawSocket::connectTo(instance.socketName());
    EXPECT_TRUE(servedOn(socket));
    trsubprocServer_stopServer(instance.id);
    EXPECT_TRUE(testsupport::syslogLines().empty());
}

// Counts this process's descriptors that are sockets carrying the name.
MARLET_CHILD_ROLE(countSessionSockets) {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/unix");
    for (std::string line; std::getline(table, line);) {
        if (line.find(args[0]) == std::string::npos) continue;
        std::vector<std::string> columns;
        size_t start = 0;
        while (columns.size() < 7) {
            while (start < line.size() && line[start] == ' ') ++start;
            size_t end = line.find(' ', start);
            columns.push_back(line.substr(start, end - start));
            start = end;
        }
        inodes.insert(columns[6]);
    }
    int count = 0;
    for (int fd : testsupport::openDescriptors()) {
        const std::string target = testsupport::descriptorTarget(fd);
        if (target.rfind("socket:[", 0) == 0 &&
            inodes.count(target.substr(8, target.size() - 9)) != 0) {
            ++count;
        }
    }
    std::printf("%d", count);
    return 0;
}

TEST_F(ServerSession, ProgramsStartedMeanwhileDoNotInheritTheSessionSockets) {
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    RawSocket socket = RawSocket::connectTo(instance.socketName());
    ASSERT_TRUE(servedOn(socket));
    const std::string name = procNetUnixForm(instance.socketName()).substr(1);
    testsupport::ChildResult child = testsupport::runChildRole("countSessionSockets", {name});
    EXPECT_EQ(child.exitStatus, 0) << child.output;
    EXPECT_EQ(child.output, "0");
}

}  // namespace
