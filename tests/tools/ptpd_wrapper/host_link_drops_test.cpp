// The host link against the recording test host served in this process:
// every sample the host never got is counted, and said on standard error
// without a line per sample; the host's selection is asked at once for a
// fact only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "marlet/trsubproc_client.h"
#include "marlet/trsubproc_server.h"
#include "tests/common/temporary_directory.h"
#include "tests/common/text_lines.h"
#include "tests/fixtures/test_host/test_host.h"
#include "tools/ptpd_wrapper/host_link.h"

namespace {

using namespace std::chrono_literals;
using testhost::HostFunction;
using testsupport::linesContaining;

const char dropLine[] = "ptpd_wrapper: ";
const char dropWords[] = " not delivered to the host so far (";

// Standard error into a file while it lives, readable at any moment.
class StderrCapture {
public:
    StderrCapture() {
        const std::string path = directory_.file("stderr");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return;
        path_ = path;
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::vector<std::string> dropLines() const {
        std::ifstream in(path_);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        for (const std::string& line : linesContaining(text, dropWords)) {
            if (line.rfind(dropLine, 0) == 0) lines.push_back(line);
        }
        return lines;
    }

private:
    testsupport::TemporaryDirectory directory_;
    std::string path_;
    int saved_ = -1;
};

std::string lineOf(int total, int beyond, int unreachable) {
    return dropLine + std::to_string(total) + " sample(s)" + dropWords + std::to_string(beyond) +
           " beyond the mailbox's 64, " + std::to_string(unreachable) +
           " while the host was unreachable)";
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A session served for this process's own instance, the client connected
// to it as the daemon's is when it makes its link.
class HostLinkDrops : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::reset();
        ASSERT_EQ(trsubprocServer_startServer(&slot_, getpid()), 0);
        served_ = true;
        ASSERT_EQ(
            trsubprocClient_initialize(settings().instID.c_str(), settings().rpcServerInst.c_str()),
            0);
    }
    void TearDown() override {
        testhost::releaseBlocked();
        trsubprocClient_finalize();
        stopServing();
    }
    void stopServing() {
        if (served_) trsubprocServer_stopServer(&slot_);
        served_ = false;
    }
    ptpd::HostLink::Settings settings() const {
        char instID[32];
        std::snprintf(instID, sizeof instID, "%lx", reinterpret_cast<unsigned long>(&slot_));
        return {instID, std::to_string(getpid()), 30s};
    }
    static ptpd::OffsetSample sample(int number) { return {number, number + 5}; }

    char slot_ = 0;
    bool served_ = false;
    std::atomic<bool> stopDaemon_{false};
};

TEST_F(HostLinkDrops, AHeldCallCountsWhatTheMailboxCannotHoldAndSaysItOnce) {
    constexpr int posted = 100;
    constexpr int mailbox = 64;
    StderrCapture errors;
    testhost::holdCalls(HostFunction::adjustTime);
    ptpd::HostLink link(settings(), nullptr, stopDaemon_);
    link.postOffset(sample(0));
    ASSERT_TRUE(testhost::waitForCalls(HostFunction::adjustTime, 1, 5s));
    for (int number = 1; number < posted; ++number) link.postOffset(sample(number));

    // Posted, less the one the host holds, less the full mailbox; said at
    // once, and the rest of the burst not line by line.
    const int dropped = posted - 1 - mailbox;
    EXPECT_EQ(link.callCounts().samplesDropped, static_cast<uint64_t>(dropped));
    EXPECT_EQ(errors.dropLines(), std::vector<std::string>{lineOf(1, 1, 0)});

    testhost::releaseBlocked();
    ASSERT_TRUE(waitFor([&] { return link.callCounts().samplesRelayed == 1 + mailbox; }, 5s))
        << link.callCounts().samplesRelayed;
    // The oldest went: the host got the held one and the latest 64.
    const std::vector<testhost::HostCall> calls = testhost::callsOf(HostFunction::adjustTime);
    ASSERT_EQ(calls.size(), static_cast<size_t>(1 + mailbox));
    EXPECT_EQ(calls[0].trNanos, 0);
    EXPECT_EQ(calls[1].trNanos, 1 + dropped);
    EXPECT_EQ(calls.back().trNanos, posted - 1);
    EXPECT_EQ(link.callCounts().samplesDropped, static_cast<uint64_t>(dropped));
    EXPECT_EQ(link.callCounts().failedCalls, 0u);

    // The daemon's end says the total the interval kept back.
    link.stop();
    EXPECT_EQ(errors.dropLines(),
              (std::vector<std::string>{lineOf(1, 1, 0), lineOf(dropped, dropped, 0)}));
}

TEST_F(HostLinkDrops, SamplesLostWithTheHostAndPostedWhileItIsGoneAreCounted) {
    constexpr int posted = 6;
    StderrCapture errors;
    ptpd::HostLink link(settings(), nullptr, stopDaemon_);
    stopServing();
    // The first call finds the host gone; what comes while the link is
    // reconnecting never reaches it either.
    link.postOffset(sample(0));
    ASSERT_TRUE(waitFor([&] { return !link.connected(); }, 5s));
    for (int number = 1; number < posted; ++number) link.postOffset(sample(number));

    EXPECT_EQ(link.callCounts().samplesDropped, static_cast<uint64_t>(posted));
    EXPECT_EQ(link.callCounts().samplesRelayed, 0u);
    // Said by the link's thread as it finds the host gone.
    ASSERT_TRUE(waitFor([&] { return !errors.dropLines().empty(); }, 5s));
    EXPECT_EQ(errors.dropLines(), std::vector<std::string>{lineOf(1, 0, 1)});
    link.stop();
    EXPECT_EQ(errors.dropLines(),
              (std::vector<std::string>{lineOf(1, 0, 1), lineOf(posted, 0, posted)}));
}

// The same in-process host, for the selection's questions.
using HostLinkSelection = HostLinkDrops;

bool isSelectionCall(const testhost::HostCall& call) {
    return call.function == HostFunction::getTRSelectionData ||
           call.function == HostFunction::getSelectedTRMetaData;
}

// The first text and a fact bring the selection's two calls at once; a
// change of the rest only (the path delay) leaves them to the link's
// question of every second.
TEST_F(HostLinkSelection, AskedAtOnceAfterAFactAndOnlyOnceASecondAfterAPacedChange) {
    ptpd::HostLink link(settings(), nullptr, stopDaemon_);
    const auto updates = [&] { return link.callCounts().metaDataUpdates; };
    link.postMetaData(R"({"portState":"SLAVE","meanPathDelayNs":100})");
    ASSERT_TRUE(waitFor([&] { return link.callCounts().selectionCalls >= 2; }, 5s));
    link.postMetaData(R"({"portState":"SLAVE","meanPathDelayNs":101})");
    ASSERT_TRUE(waitFor([&] { return updates() == 2; }, 5s));
    link.postMetaData(R"({"portState":"PASSIVE","meanPathDelayNs":101})");
    ASSERT_TRUE(waitFor([&] { return updates() == 3; }, 5s));
    ASSERT_TRUE(waitFor([&] { return link.callCounts().selectionCalls >= 4; }, 5s));
    link.stop();

    const std::vector<testhost::HostCall> calls = testhost::calls();
    std::vector<size_t> updatesAt;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].function == HostFunction::updateMetaData) updatesAt.push_back(i);
    ASSERT_EQ(updatesAt.size(), 3u);
    for (size_t at : {updatesAt[0], updatesAt[2]}) {
        ASSERT_LT(at + 1, calls.size());
        EXPECT_TRUE(isSelectionCall(calls[at + 1])) << "no selection right after a fact";
    }
    // After the paced change: the next selection is the second's, a second
    // after the one before it, whatever came between.
    const size_t paced = updatesAt[1];
    std::optional<std::chrono::steady_clock::time_point> before;
    for (size_t i = 0; i < paced; ++i)
        if (isSelectionCall(calls[i])) before = calls[i].at;
    ASSERT_TRUE(before);
    for (size_t i = paced + 1; i < calls.size(); ++i) {
        if (!isSelectionCall(calls[i])) continue;
        if (i == updatesAt[2] + 1) break;  // the fact's own
        EXPECT_GE(calls[i].at - *before, 900ms) << "the paced change asked the selection";
        break;
    }
}

}  // namespace
