// The daemon-side client functions against a session in this process (or
// a raw listener standing in for one).
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "marlet/trsubproc_client.h"
#include "marlet/trsubproc_server.h"
#include "support/koapal/quarks/synchronization/koapal_mutex.h"
#include "tests/common/child_check.h"
#include "tests/common/child_process.h"
#include "tests/common/syslog_capture.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/rpc/raw_socket.h"
#include "tests/rpc/test_instance.h"
#include "tests/rpc/wire_bytes.h"

namespace {

using namespace std::chrono_literals;
using namespace rpctest;
using Clock = std::chrono::steady_clock;
using testhost::HostAnswer;
using testhost::HostFunction;

// Drives the client from connecting to closing and checks status codes, error details, log lines
// and the request sent. Most tests run against a real session in this process, whose calls end in
// the recording test host; two put a raw listener on the session's socket name to see what the
// client writes. The process has one client at a time, and a second initialize is refused until
// finalize, so the fixture finalizes after each test. One role connects from a child process under
// another user id.
bool contains(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

// Builds the text expected for an exception in the client, closing newline included. For
// initialize it is looked for in the system log, for the other calls on stdout.
std::string exceptionLine(const char* function, int errorNumber) {
    return std::string(function) + "(): Exception raised! errno: " + std::to_string(errorNumber) +
           " \"" + std::strerror(errorNumber) + "\"\n";
}

// Expects a failed call's status: -52024 with the errno in the details.
void expectCallFailure(CallStatus& status) {
    EXPECT_EQ(status.record.code, -52024);
    EXPECT_TRUE(contains(status.details(), "\"internal_error\":{\"api\":\"errno\",\"code\":"))
        << status.details();
}

class Client : public ::testing::Test {
protected:
    // The tests count host calls and log lines exactly, so leftovers of an earlier test have to go
    // first.
    void SetUp() override {
        testhost::reset();
        testsupport::clearSyslog();
    }
    // Also runs where no client was connected, no server was started or the test has already
    // stopped the server, so finalize and stopServer have to accept having nothing to do.
    void TearDown() override {
        trsubprocClient_finalize();
        testhost::releaseBlocked();
        trsubprocServer_stopServer(instance.id);
    }

    // The server has to come first, since initialize fails when nobody listens.
    void serveAndConnect() {
        ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
        ASSERT_EQ(connect(), 0);
    }
    int32_t connect() {
        return trsubprocClient_initialize(instance.instID().c_str(),
                                          instance.rpcServerInst().c_str());
    }

    // Declared before the instance that is built from its address, as members are initialized in
    // this order.
    char slot = 0;
    TestInstance instance = testInstance(&slot);
};

// The refusal must leave the existing client untouched: the call after it still succeeds and
// reaches the host once.
TEST_F(Client, SecondInitializeIsRefusedAndTheFirstConnectionKeepsWorking) {
    serveAndConnect();
    EXPECT_EQ(connect(), -52031);
    CallStatus status;
    trsubprocClient_adjustTime(1, 2, status.get());
    EXPECT_EQ(status.record.code, 0);
    EXPECT_EQ(testhost::callsOf(HostFunction::adjustTime).size(), 1u);
}

TEST_F(Client, InitializeWithoutAServerFailsLogsAndCanBeRetried) {
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    EXPECT_EQ(trsubprocClient_initialize("0", instance.rpcServerInst().c_str()), -52024);
    auto lines =
        testsupport::syslogLinesContaining("trsubprocClient_initialize(): Exception raised!");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    EXPECT_EQ(lines[0].text, exceptionLine("trsubprocClient_initialize", ECONNREFUSED));

    EXPECT_EQ(connect(), 0);
    CallStatus status;
    EXPECT_FALSE(trsubprocClient_isTrSelectedByZel(status.get()));
    EXPECT_EQ(status.record.code, 0);
}

TEST_F(Client, InitializeRefusesANameTooLongForTheAddress) {
    const std::string longId(100, 'a');
    EXPECT_EQ(trsubprocClient_initialize(longId.c_str(), "1"), -52024);
    auto lines =
        testsupport::syslogLinesContaining("trsubprocClient_initialize(): Exception raised!");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, exceptionLine("trsubprocClient_initialize", ENAMETOOLONG));
    // The failed initialize left no client behind.
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    EXPECT_EQ(connect(), 0);
}

TEST_F(Client, InitializeRefusesToWorkWithoutTheClientMutex) {
    const int64_t created = clientMutexErrorInfo.code;
    // Plants an error code to imitate a mutex that could not be created. The old value is put back
    // before the first check, so a failing one cannot leave later tests without a working client.
    clientMutexErrorInfo.code = -52003;
    const int32_t result = connect();
    clientMutexErrorInfo.code = created;
    EXPECT_EQ(result, -52015);
    auto lines = testsupport::syslogLines();
    // Exactly one line: no server runs here, so an attempt to connect would have logged an
    // exception as well.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    EXPECT_EQ(lines[0].text, "INTERNAL ERROR: could not construct mutex in trSubprocessClient!");
}

TEST_F(Client, CallsWithoutInitializeFailInsteadOfCrashing) {
    StdoutCapture output;
    CallStatus status;
    trsubprocClient_adjustTime(1, 2, status.get());
    expectCallFailure(status);
    EXPECT_TRUE(contains(output.text(), "trsubprocClient_adjustTime(): Exception raised! errno: "));
}

// Six threads make two calls in each of 40 rounds over one connection. If requests or replies got
// mixed up, a thread would see an error or the wrong text; 6 * 40 = 240 time adjustments have to
// reach the host.
TEST_F(Client, ConcurrentCallsShareTheConnectionOneAtATime) {
    serveAndConnect();
    testhost::setMetaData(std::string("{\"shared\":true}"));
    constexpr int threads = 6;
    constexpr int callsPerThread = 40;
    std::vector<std::thread> callers;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop changes it while the threads run; each thread then counts
        // in its own element, which needs no lock.
        callers.emplace_back([&, t] {
            for (int i = 0; i < callsPerThread; ++i) {
                CallStatus status;
                trsubprocClient_adjustTime(t, i, status.get());
                char* text = trsubprocClient_getSelectedTRMetaData(status.get());
                if (status.record.code != 0 || text == nullptr ||
                    std::strcmp(text, "{\"shared\":true}") != 0) {
                    ++failures[t];
                }
                // The caller owns the returned text and frees it with free, which accepts null.
                std::free(text);
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(failures, std::vector<int>(threads, 0));
    EXPECT_EQ(testhost::callsOf(HostFunction::adjustTime).size(),
              static_cast<size_t>(threads * callsPerThread));
}

// The status is read as well as written: with a negative code on entry each function returns
// without sending, giving null or false where it has a result, and leaves code and details as they
// were.
TEST_F(Client, CallWithAnErrorStatusSendsNothing) {
    RawListener server(instance.socketName());
    ASSERT_TRUE(server.listening());
    ASSERT_EQ(connect(), 0);
    // The client has connected before this accept: the kernel queues the connection, so one thread
    // can play both sides.
    RawSocket connection = server.accept(3s);
    ASSERT_TRUE(connection.valid());

    CallStatus status;
    koerr_setCode(status.get(), -52005);
    koerr_setJson(status.get(), "{\"kept\":1}");
    trsubprocClient_adjustTime(1, 2, status.get());
    trsubprocClient_setTRQuality(9, 1, 1, 1, "r", status.get());
    trsubprocClient_updateMetaData("{}", status.get());
    EXPECT_EQ(trsubprocClient_getSelectedTRMetaData(status.get()), nullptr);
    EXPECT_FALSE(trsubprocClient_isTrSelectedByZel(status.get()));
    // Nothing within 300 ms means that none of the five calls wrote to the connection.
    EXPECT_EQ(connection.receive(300ms), "");
    EXPECT_EQ(status.record.code, -52005);
    EXPECT_EQ(status.details(), "{\"kept\":1}");
}

TEST_F(Client, SetTRQualityWritesItsFieldsInAscendingIdOrder) {
    RawListener server(instance.socketName());
    ASSERT_TRUE(server.listening());
    ASSERT_EQ(connect(), 0);
    RawSocket connection = server.accept(3s);
    ASSERT_TRUE(connection.valid());

    CallStatus status;
    // The call waits for its reply, so it needs a thread of its own while this one plays the
    // server.
    std::thread caller([&] {
        trsubprocClient_setTRQuality(9, static_cast<int8_t>(254), 0x23,
                                     static_cast<int16_t>(0x8200), "why", status.get());
    });
    WireMessage request = receiveMessage(connection, 3s);
    // A reply with no fields: the void method succeeded.
    connection.send(messageHeader("setTRQuality", messageReply, 0) + std::string(1, '\0'));
    caller.join();

    // Checked only after the join: a failed ASSERT before it would destroy a thread that is still
    // joinable, which terminates the process.
    ASSERT_TRUE(request.complete);
    EXPECT_EQ(request.name, "setTRQuality");
    EXPECT_EQ(request.type, messageCall);
    EXPECT_EQ(request.sequenceId, 0);
    std::vector<int16_t> ids;
    for (const WireField& field : request.body) ids.push_back(field.id);
    EXPECT_EQ(ids, (std::vector<int16_t>{1, 2, 3, 4, 5}));
    ASSERT_EQ(request.body.size(), 5u);
    EXPECT_EQ(request.body[1].type, wireByte);
    // 254 as a signed byte is 254 - 256 = -2. Fields do not follow the order of the arguments: the
    // third argument, 0x23, arrives as field 5, and the fourth, 0x8200, as field 3.
    EXPECT_EQ(request.body[1].number, -2);
    EXPECT_EQ(request.body[2].number, static_cast<int16_t>(0x8200));
    EXPECT_EQ(request.body[3].text, "why");
    EXPECT_EQ(request.body[4].number, 0x23);
    EXPECT_EQ(status.record.code, 0);
}

TEST_F(Client, ServerErrorLandsInTheStatusAlsoOverAWarning) {
    serveAndConnect();
    const std::string details = "{\"error_constant\":\"koapalerr_osFault\",\"n\":1}";
    testhost::setAnswer(HostFunction::updateMetaData, HostAnswer{-52008, details});
    // 0 is success and 3 a warning. Neither keeps the call from being sent, unlike a negative
    // code, and the server's error replaces both.
    for (int32_t before : {0, 3}) {
        CallStatus status;
        koerr_setCode(status.get(), before);
        trsubprocClient_updateMetaData("{\"a\":1}", status.get());
        EXPECT_EQ(status.record.code, -52008) << before;
        EXPECT_EQ(status.details(), details) << before;
    }
    // This error comes without details, and the status must then show none.
    testhost::setAnswer(HostFunction::updateMetaData, HostAnswer{-52005, std::nullopt});
    CallStatus status;
    trsubprocClient_updateMetaData("{}", status.get());
    EXPECT_EQ(status.record.code, -52005);
    EXPECT_EQ(status.details(), "");
}

TEST_F(Client, MetaDataResultIsACopyOrNullForEmptyText) {
    serveAndConnect();
    CallStatus status;
    EXPECT_EQ(trsubprocClient_getSelectedTRMetaData(status.get()), nullptr);
    testhost::setMetaData(std::string("{\"gm\":true}"));
    char* text = trsubprocClient_getSelectedTRMetaData(status.get());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "{\"gm\":true}");
    std::free(text);
    // Covers both calls, so the null above was no error: a caller has to look at the code to tell
    // empty metadata from a failure.
    EXPECT_EQ(status.record.code, 0);
    EXPECT_EQ(status.record.json, nullptr);
}

// Real time kept: the call has to outlast the client's fixed 5 s time-out.
TEST_F(Client, ATimedOutCallBreaksTheClientUntilReinitialized) {
    serveAndConnect();
    // The host holds the call for up to 15 s, well past the client's own timeout, which has to end
    // it first.
    testhost::blockNextCall(HostFunction::adjustTime, 15s);
    StdoutCapture output;
    CallStatus late;
    const auto start = Clock::now();
    trsubprocClient_adjustTime(1, 1, late.get());
    // The lower bound tells a timeout from a call that fails at once. EAGAIN, expected below, is
    // what a socket read gives when its receive timeout runs out.
    EXPECT_GT(std::chrono::duration<double>(Clock::now() - start).count(), 4.5);
    expectCallFailure(late);
    EXPECT_TRUE(contains(output.text(), exceptionLine("trsubprocClient_adjustTime", EAGAIN)))
        << output.text();

    // The late reply must not be taken for the next call's.
    testhost::releaseBlocked();
    ASSERT_TRUE(testhost::waitForCalls(HostFunction::adjustTime, 1, 1s));
    // Gives the released call time to send its reply, which a connection still in use would then
    // hand to the next call.
    std::this_thread::sleep_for(200ms);
    CallStatus next;
    trsubprocClient_adjustTime(2, 2, next.get());
    expectCallFailure(next);
    // The broken client still exists, so initialize is refused until finalize has removed it.
    EXPECT_EQ(connect(), -52031);

    trsubprocClient_finalize();
    ASSERT_EQ(connect(), 0);
    CallStatus fresh;
    trsubprocClient_adjustTime(3, 3, fresh.get());
    EXPECT_EQ(fresh.record.code, 0);
    // Two, not three: the call that timed out was still carried out by the host, the one after it
    // was never sent there, and the one after reconnecting was. A timeout therefore does not mean
    // that a call had no effect.
    EXPECT_EQ(testhost::callsOf(HostFunction::adjustTime).size(), 2u);
}

TEST_F(Client, CallsAfterTheServerIsGoneFailWithTheExceptionLine) {
    serveAndConnect();
    trsubprocServer_stopServer(instance.id);
    StdoutCapture output;
    CallStatus status;
    EXPECT_FALSE(trsubprocClient_isTrSelectedByZel(status.get()));
    expectCallFailure(status);
    EXPECT_TRUE(
        contains(output.text(), "trsubprocClient_isTrSelectedByZel(): Exception raised! errno: "))
        << output.text();
    CallStatus again;
    EXPECT_EQ(trsubprocClient_getSelectedTRMetaData(again.get()), nullptr);
    expectCallFailure(again);
}

// Connects as another user and tries a call; prints its pid and the codes.
MARLET_CHILD_ROLE(callAsNobody) {
    // Dropping the user id first would take away the right to change the group ids.
    CHILD_CHECK(setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0);
    std::printf("pid=%d ", static_cast<int>(getpid()));
    std::printf("initialize=%d ", trsubprocClient_initialize(args[0].c_str(), args[1].c_str()));
    CallStatus status;
    trsubprocClient_adjustTime(1, 2, status.get());
    std::printf("call=%d\n", status.record.code);
    trsubprocClient_finalize();
    return 0;
}

TEST_F(Client, APeerOfAnotherUserIsRefusedAndServingGoesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another user id";
    ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    testsupport::ChildResult child =
        testsupport::runChildRole("callAsNobody", {instance.instID(), instance.rpcServerInst()});
    ASSERT_EQ(child.exitStatus, 0) << child.output;
    EXPECT_TRUE(contains(child.output, "call=-52024")) << child.output;
    EXPECT_TRUE(testhost::calls().empty());

    const size_t pidAt = child.output.find("pid=");
    ASSERT_NE(pidAt, std::string::npos) << child.output;
    const int pid = std::atoi(child.output.c_str() + pidAt + 4);
    auto refused = testsupport::syslogLinesContaining("refused a client");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].priority, LOG_WARNING);
    EXPECT_EQ(refused[0].text, "Thrift server session " + instance.instID() +
                                   " refused a client with pid " + std::to_string(pid) +
                                   " and uid 65534.");

    ASSERT_EQ(connect(), 0);
    CallStatus status;
    trsubprocClient_adjustTime(1, 2, status.get());
    EXPECT_EQ(status.record.code, 0);
}

}  // namespace
