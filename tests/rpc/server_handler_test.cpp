// The request handler against the test host: forwarding, conversions and
// the unchanged-quality skip.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "rpc/trsubproc_server_handler.h"
#include "tests/fixtures/test_host/test_host.h"

namespace {

using testhost::HostAnswer;
using testhost::HostFunction;

class ServerHandler : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }
    void TearDown() override { testhost::reset(); }

    char slot = 0;
    rpc::trsubprocServerHandler handler{&slot};
};

// Runs call and returns the thrift_koerr it threw.
template <typename Call>
trsubproc::thrift_koerr errorOf(Call call) {
    try {
        call();
    } catch (const trsubproc::thrift_koerr& error) {
        return error;
    }
    ADD_FAILURE() << "no thrift_koerr";
    return trsubproc::thrift_koerr();
}

TEST_F(ServerHandler, HostErrorBecomesThriftKoerrWithTheDetailsByteForByte) {
    const std::string details = "{\"error_constant\":\"x\",\"note\":\"caf\xC3\xA9 \\u0001\"}";
    testhost::setAnswer(HostFunction::adjustTime, HostAnswer{-52005, details});
    trsubproc::thrift_koerr error = errorOf([&] { handler.adjustTime(5, -7); });
    EXPECT_EQ(error.code, -52005);
    EXPECT_EQ(error.json, details);

    testhost::setAnswer(HostFunction::updateMetaData, HostAnswer{-52008, std::nullopt});
    error = errorOf([&] { handler.updateMetaData("{}"); });
    EXPECT_EQ(error.code, -52008);
    EXPECT_EQ(error.json, "");

    auto calls = testhost::callsOf(HostFunction::adjustTime);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].trInstanceId, &slot);
    EXPECT_EQ(calls[0].trNanos, 5);
    EXPECT_EQ(calls[0].tkNanos, -7);
}

TEST_F(ServerHandler, HostWarningIsDropped) {
    testhost::setAnswer(HostFunction::getTRSelectionData, HostAnswer{7, std::string("{\"w\":1}")});
    testhost::setSelected(true);
    EXPECT_TRUE(handler.isTrSelectedByZel());
    testhost::setSelected(false);
    EXPECT_FALSE(handler.isTrSelectedByZel());
}

TEST_F(ServerHandler, UpdateMetaDataPassesTheTextUpToAZeroByte) {
    handler.updateMetaData(std::string("{\"a\":1}\0tail", 12));
    auto calls = testhost::callsOf(HostFunction::updateMetaData);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "{\"a\":1}");
}

TEST_F(ServerHandler, SelectedMetaDataIsCopiedAndTheHostTextFreedAlsoOnFailure) {
    std::string text = "unset";
    handler.getSelectedTRMetaData(text);
    EXPECT_EQ(text, "");

    testhost::setMetaData(std::string("{\"clock\":\"gm\"}"));
    handler.getSelectedTRMetaData(text);
    EXPECT_EQ(text, "{\"clock\":\"gm\"}");

    // The leak checker of the sanitizer build sees a text left unfreed.
    testhost::setAnswer(HostFunction::getSelectedTRMetaData, HostAnswer{-52006, std::nullopt});
    std::string untouched = "before";
    trsubproc::thrift_koerr error = errorOf([&] { handler.getSelectedTRMetaData(untouched); });
    EXPECT_EQ(error.code, -52006);
    EXPECT_EQ(untouched, "before");
}

TEST_F(ServerHandler, UnchangedQualityIsNotPassedOnButARefusedOneIs) {
    handler.setTRQuality(9, 0x21, 0x23, static_cast<int16_t>(0x8200), "first");
    handler.setTRQuality(9, 0x21, 0x23, static_cast<int16_t>(0x8200), "same quality");
    auto calls = testhost::callsOf(HostFunction::setTRQuality);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "first");
    EXPECT_EQ(calls[0].quality.slaveClockAccuracy, 1e-7);
    EXPECT_EQ(calls[0].quality.instanceAccuracy, 1e-6);
    EXPECT_EQ(calls[0].quality.deviation, 2000000.0);

    testhost::queueAnswers(HostFunction::setTRQuality, {HostAnswer{-52005, std::nullopt}});
    errorOf([&] { handler.setTRQuality(6, 0x21, 0x23, static_cast<int16_t>(0x8200), "refused"); });
    handler.setTRQuality(6, 0x21, 0x23, static_cast<int16_t>(0x8200), "again");
    handler.setTRQuality(6, 0x21, 0x23, static_cast<int16_t>(0x8200), "skipped");
    calls = testhost::callsOf(HostFunction::setTRQuality);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].quality.slaveClockAccuracy, -2.0);
    EXPECT_EQ(calls[2].text, "again");
}

TEST_F(ServerHandler, SignedWireValuesAreTakenAsUnsigned) {
    // 254 travels as the byte -2; 0xFFFF as the i16 -1.
    handler.setTRQuality(9, -2, 0x31, -1, "unknown accuracy");
    auto calls = testhost::callsOf(HostFunction::setTRQuality);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].quality.slaveClockAccuracy, 0.0);
    EXPECT_EQ(calls[0].quality.instanceAccuracy, 100.0);
    EXPECT_EQ(calls[0].quality.deviation, -1.0);
}

TEST_F(ServerHandler, ConcurrentConnectionsReportAQualityOnce) {
    // The host call is slow, so an unguarded compare would let every
    // thread through before the first update.
    testhost::blockNextCall(HostFunction::setTRQuality, std::chrono::milliseconds(200));
    std::vector<std::thread> connections;
    for (int i = 0; i < 8; ++i) {
        connections.emplace_back(
            [&] { handler.setTRQuality(9, 0x22, 0x22, static_cast<int16_t>(0x8000), "race"); });
    }
    for (std::thread& connection : connections) connection.join();
    EXPECT_EQ(testhost::callsOf(HostFunction::setTRQuality).size(), 1u);
}

}  // namespace
