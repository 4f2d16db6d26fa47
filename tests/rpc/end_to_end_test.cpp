// Host and daemon in two processes: this test is the host, with a session
// and the test host, and marlet-test-daemon calls it through libmarlet.so.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "marlet/trsubproc_server.h"
#include "tests/common/process_runner.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tests/rpc/test_instance.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testhost::HostAnswer;
using testhost::HostFunction;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::reset();
        ASSERT_EQ(trsubprocServer_startServer(instance.id, instance.number), 0);
    }
    void TearDown() override { trsubprocServer_stopServer(instance.id); }

    std::vector<std::string> command(const std::vector<std::string>& script) {
        std::vector<std::string> words = {"instID", instance.instID(), "rpcServerInst",
                                          instance.rpcServerInst()};
        words.insert(words.end(), script.begin(), script.end());
        return words;
    }
    // marlet-test-daemon with the script; it reads its input and prints its
    // results, and its errors go where the test's go.
    static testsupport::ProcessSetup daemonSetup(const testsupport::Environment& env = {}) {
        testsupport::ProcessSetup setup;
        setup.input = testsupport::Stream::pipe();
        setup.errors = testsupport::Stream::inherited();
        setup.environment = env;
        return setup;
    }
    // Runs the script to its end and returns the daemon's output lines.
    std::vector<std::string> run(const std::vector<std::string>& script,
                                 const testsupport::Environment& env = {}) {
        ChildProcess daemon(MARLET_TEST_DAEMON_PATH, command(script), daemonSetup(env));
        EXPECT_TRUE(daemon.started());
        std::vector<std::string> lines = daemon.readLines(20s);
        EXPECT_EQ(daemon.wait(), 0);
        return lines;
    }

    char slot = 0;
    rpctest::TestInstance instance = rpctest::testInstance(&slot);
};

TEST_F(EndToEnd, EveryMethodSucceedsAlsoWithImmediateBinding) {
    // The session's handler outlives each daemon: the second run reports
    // another quality so that it is not skipped as unchanged.
    const struct {
        const char* bindNow;
        const char* instanceAccuracy;
        double seconds;
    } runs[] = {{"", "35", 1e-6}, {"1", "36", 2.5e-6}};
    for (const auto& r : runs) {
        const char* bindNow = r.bindNow;
        testhost::reset();
        testhost::setMetaData(std::string("{\"clock\":\"gm\"}"));
        testhost::setSelected(true);
        std::vector<std::string> lines = run(
            {"adjustTime", "5", "-7", "setTRQuality", "9", "33", r.instanceAccuracy, "33280",
             "locked", "updateMetaData", "{\"m\":1}", "getSelectedTRMetaData", "isTrSelectedByZel"},
            {{"LD_BIND_NOW", bindNow}});
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "initialize result=0",
                             "adjustTime code=0 json=",
                             "setTRQuality code=0 json=",
                             "updateMetaData code=0 json=",
                             "getSelectedTRMetaData code=0 json= result={\"clock\":\"gm\"}",
                             "isTrSelectedByZel code=0 json= result=true",
                         }))
            << "LD_BIND_NOW=" << bindNow;

        std::vector<testhost::HostCall> calls = testhost::calls();
        ASSERT_EQ(calls.size(), 5u);
        for (const testhost::HostCall& call : calls) {
            EXPECT_EQ(call.trInstanceId, &slot);
            EXPECT_NE(call.thread, std::this_thread::get_id());
        }
        EXPECT_EQ(calls[0].trNanos, 5);
        EXPECT_EQ(calls[0].tkNanos, -7);
        EXPECT_EQ(calls[1].quality.slaveClockAccuracy, 1e-7);
        EXPECT_EQ(calls[1].quality.instanceAccuracy, r.seconds);
        EXPECT_EQ(calls[1].quality.deviation, 2000000.0);
        EXPECT_EQ(calls[1].text, "locked");
        EXPECT_EQ(calls[2].text, "{\"m\":1}");
    }
}

TEST_F(EndToEnd, HostErrorsWarningsAndEmptyResults) {
    const std::string details =
        "{\"error_constant\":\"koapalerr_invalidParameter\",\"why\":\"a b\"}";
    testhost::setAnswer(HostFunction::adjustTime, HostAnswer{-52005, details});
    testhost::setAnswer(HostFunction::updateMetaData, HostAnswer{-52008, std::nullopt});
    testhost::setAnswer(HostFunction::getTRSelectionData, HostAnswer{9, std::string("{}")});
    std::vector<std::string> lines = run({"adjustTime", "1", "2", "updateMetaData", "{}",
                                          "isTrSelectedByZel", "getSelectedTRMetaData"});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "initialize result=0",
                         "adjustTime code=-52005 json=" + details,
                         "updateMetaData code=-52008 json=",
                         "isTrSelectedByZel code=0 json= result=false",
                         "getSelectedTRMetaData code=0 json= result=null",
                     }));
}

TEST_F(EndToEnd, UnchangedQualityIsSkippedUntilTheHostRefusesIt) {
    testhost::queueAnswers(HostFunction::setTRQuality,
                           {HostAnswer{0, std::nullopt}, HostAnswer{-52005, std::nullopt}});
    std::vector<std::string> lines =
        run({"setTRQuality", "9", "33",  "35", "33280", "one",
             "setTRQuality", "9", "33",  "35", "33280", "unchanged",
             "setTRQuality", "6", "33",  "35", "33280", "refused",
             "setTRQuality", "6", "33",  "35", "33280", "again",
             "setTRQuality", "9", "254", "47", "65535", "accuracy 254"});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "initialize result=0",
                         "setTRQuality code=0 json=",
                         "setTRQuality code=0 json=",
                         "setTRQuality code=-52005 json=",
                         "setTRQuality code=0 json=",
                         "setTRQuality code=0 json=",
                     }));
    std::vector<testhost::HostCall> calls = testhost::callsOf(HostFunction::setTRQuality);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].text, "one");
    EXPECT_EQ(calls[1].text, "refused");
    EXPECT_EQ(calls[2].text, "again");
    EXPECT_EQ(calls[3].text, "accuracy 254");
    EXPECT_EQ(calls[3].quality.slaveClockAccuracy, 0.0);
    EXPECT_EQ(calls[3].quality.instanceAccuracy, 1.0);
    EXPECT_EQ(calls[3].quality.deviation, -1.0);
}

TEST_F(EndToEnd, StopWhileTheDaemonIsIdleEndsItsConnection) {
    ChildProcess daemon(MARLET_TEST_DAEMON_PATH, command({"await", "isTrSelectedByZel"}),
                        daemonSetup());
    std::string line;
    ASSERT_TRUE(daemon.readLine(&line, 10s));
    EXPECT_EQ(line, "initialize result=0");
    ASSERT_TRUE(daemon.readLine(&line, 10s));
    EXPECT_EQ(line, "await");

    const auto start = std::chrono::steady_clock::now();
    trsubprocServer_stopServer(instance.id);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.5);

    daemon.writeInput("\n");
    std::vector<std::string> lines = daemon.readLines(10s);
    EXPECT_EQ(daemon.wait(), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("trsubprocClient_isTrSelectedByZel(): Exception raised! errno: ", 0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("isTrSelectedByZel code=-52024 json={", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("\"internal_error\":{\"api\":\"errno\""), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find(" result=false"), std::string::npos) << lines[1];
}

}  // namespace
