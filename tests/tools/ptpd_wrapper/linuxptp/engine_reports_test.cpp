// The engine's reports built from recorded ptp4l data sets: quality, the
// offset sample's sign convention, and the metadata text.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"
#include "tools/ptpd_wrapper/linuxptp/engine_reports.h"

namespace {

using namespace ptpd::linuxptp;
using linuxptptest::loadFixture;

std::vector<uint8_t> dataOf(const std::string& name) {
    std::vector<uint8_t> bytes = loadFixture(name);
    return decodeManagementReply(bytes.data(), bytes.size()).data;
}

Ptp4lSnapshot recordedSlave() {
    Ptp4lSnapshot snapshot;
    snapshot.port = decodePortDataSet(dataOf("port_data_set.hex"));
    snapshot.parent = decodeParentDataSet(dataOf("parent_data_set.hex"));
    snapshot.own = decodeDefaultDataSet(dataOf("default_data_set.hex"));
    snapshot.current = decodeCurrentDataSet(dataOf("current_data_set.hex"));
    snapshot.time = decodeTimeStatus(dataOf("time_status_np.hex"));
    return snapshot;
}

TEST(EngineReports, QualityCarriesGrandmasterAndOwnAccuracy) {
    ptpd::QualityReport quality = qualityOf(recordedSlave());
    EXPECT_EQ(quality.portState, ptpd::PortState::slave);
    EXPECT_EQ(quality.clockAccuracy, 0x22);
    EXPECT_EQ(quality.instanceClockAccuracy, 0xfe);
    EXPECT_EQ(quality.offsetScaledLogVariance, 0x4e5d);
    EXPECT_EQ(quality.reason, "ptp4l port SLAVE, grandmaster aabbcc.fffe.000001 class 13");
}

TEST(EngineReports, QualityChangesWithStateAndQualityNotWithReason) {
    Ptp4lSnapshot snapshot = recordedSlave();
    ptpd::QualityReport slave = qualityOf(snapshot);
    ptpd::QualityReport reworded = slave;
    reworded.reason = "other words";
    EXPECT_TRUE(sameQuality(slave, reworded));
    snapshot.port.portState = 4;
    EXPECT_FALSE(sameQuality(slave, qualityOf(snapshot)));
    EXPECT_EQ(qualityOf(snapshot).portState, ptpd::PortState::listening);
    snapshot = recordedSlave();
    snapshot.parent.grandmasterQuality.offsetScaledLogVariance = 0x4e5e;
    EXPECT_FALSE(sameQuality(slave, qualityOf(snapshot)));
    snapshot.port.portState = 42;
    EXPECT_EQ(qualityOf(snapshot).portState, ptpd::PortState::faulty);
}

TEST(EngineReports, OffsetSampleIsIngressAndIngressMinusMasterOffset) {
    Ptp4lSnapshot snapshot = recordedSlave();
    auto sample = offsetOf(snapshot, 0);
    ASSERT_TRUE(sample);
    // The local clock is 325 ns behind the master: the master's clock read
    // 325 ns more than ours at the Sync's arrival.
    EXPECT_EQ(sample->tkNanos, 0x18f39d165d03fb5fLL);
    EXPECT_EQ(sample->trNanos, 0x18f39d165d03fb5fLL + 325);
}

TEST(EngineReports, NoSampleWithoutANewSyncFromAForeignGrandmaster) {
    Ptp4lSnapshot snapshot = recordedSlave();
    EXPECT_FALSE(offsetOf(snapshot, snapshot.time.ingressTimeNs)) << "same Sync twice";
    Ptp4lSnapshot ownMaster = snapshot;
    ownMaster.time.gmPresent = 0;
    EXPECT_FALSE(offsetOf(ownMaster, 0)) << "no grandmaster";
    Ptp4lSnapshot beforeFirstSync = snapshot;
    beforeFirstSync.time.ingressTimeNs = 0;
    EXPECT_FALSE(offsetOf(beforeFirstSync, 0)) << "no Sync yet";
}

TEST(EngineReports, MetaDataNamesGrandmasterStateAndMeasurements) {
    std::string text = metaDataOf(recordedSlave());
    cJSON* json = cJSON_Parse(text.c_str());
    ASSERT_NE(json, nullptr) << text;
    auto member = [&](const char* name) { return cJSON_GetObjectItemCaseSensitive(json, name); };
    EXPECT_STREQ(cJSON_GetStringValue(member("engine")), "linuxptp");
    EXPECT_STREQ(cJSON_GetStringValue(member("portState")), "SLAVE");
    EXPECT_STREQ(cJSON_GetStringValue(member("grandmasterIdentity")), "aabbcc.fffe.000001");
    EXPECT_EQ(cJSON_GetNumberValue(member("clockClass")), 13);
    EXPECT_EQ(cJSON_GetNumberValue(member("grandmasterClockAccuracy")), 0x22);
    EXPECT_EQ(cJSON_GetNumberValue(member("stepsRemoved")), 1);
    EXPECT_EQ(cJSON_GetNumberValue(member("offsetFromMasterNs")), -325);
    EXPECT_EQ(cJSON_GetNumberValue(member("meanPathDelayNs")), 2471);
    cJSON_Delete(json);
}

}  // namespace
