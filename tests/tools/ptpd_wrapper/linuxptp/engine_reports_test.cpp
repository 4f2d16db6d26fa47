// The engine's reports built from recorded ptp4l data sets: quality, the
// metadata text, and both while a grandmaster is followed and after its loss.
#include "tools/ptpd_wrapper/linuxptp/engine_reports.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "tests/tools/ptpd_wrapper/linuxptp/fixtures.h"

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
    return snapshot;
}

// 2023-03-01T12:00:00Z and 3.5 s later.
constexpr int64_t lastSampleAt = 1677672000'000000000LL;
constexpr int64_t lostAt = lastSampleAt + 3'500'000'000LL;

// A watch that follows the recorded grandmaster and relayed one sample.
GrandmasterWatch followingWatch(const Ptp4lSnapshot& snapshot, int64_t sampleAt = lastSampleAt) {
    GrandmasterWatch watch;
    watch.observe(snapshot.port.portState, snapshot.parent, snapshot.own, sampleAt);
    watch.sampleRelayed({sampleAt + 325, sampleAt});  // the local clock 325 ns behind
    return watch;
}

// The metadata text as the engine prints it, with software stamps.
std::string metaDataOf(const Ptp4lSnapshot& snapshot, const GrandmasterWatch& watch,
                       const ClockReport& clock = {}) {
    static const HostTimeScale software = HostTimeScale::softwareStamps();
    return metaDataText(metaDataInputsOf(snapshot, watch, clock), software);
}

struct Json {
    explicit Json(const std::string& text) : root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(root); }
    const cJSON* member(const char* name, const cJSON* in = nullptr) const {
        return cJSON_GetObjectItemCaseSensitive(in ? in : root, name);
    }
    cJSON* root;
};

TEST(EngineReports, QualityCarriesGrandmasterAndOwnAccuracy) {
    Ptp4lSnapshot snapshot = recordedSlave();
    ptpd::QualityReport quality = qualityOf(snapshot, followingWatch(snapshot));
    EXPECT_EQ(quality.portState, ptpd::PortState::slave);
    EXPECT_EQ(quality.clockAccuracy, 0x22);
    EXPECT_EQ(quality.instanceClockAccuracy, 0xfe);
    EXPECT_EQ(quality.offsetScaledLogVariance, 0x4e5d);
    EXPECT_EQ(quality.reason, "ptp4l port SLAVE, grandmaster aabbcc.fffe.000001 class 13");
}

TEST(EngineReports, QualityChangesWithStateAndQualityNotWithReason) {
    Ptp4lSnapshot snapshot = recordedSlave();
    GrandmasterWatch watch = followingWatch(snapshot);
    ptpd::QualityReport slave = qualityOf(snapshot, watch);
    ptpd::QualityReport reworded = slave;
    reworded.reason = "other words";
    EXPECT_TRUE(sameQuality(slave, reworded));
    snapshot.port.portState = 4;
    EXPECT_FALSE(sameQuality(slave, qualityOf(snapshot, watch)));
    EXPECT_EQ(qualityOf(snapshot, watch).portState, ptpd::PortState::listening);
    snapshot = recordedSlave();
    snapshot.parent.grandmasterQuality.offsetScaledLogVariance = 0x4e5e;
    EXPECT_FALSE(sameQuality(slave, qualityOf(snapshot, watch)));
    snapshot.port.portState = 42;
    EXPECT_EQ(qualityOf(snapshot, watch).portState, ptpd::PortState::faulty);
}

TEST(EngineReports, MetaDataNamesGrandmasterStateAndMeasurements) {
    Ptp4lSnapshot snapshot = recordedSlave();
    Json json(metaDataOf(snapshot, followingWatch(snapshot)));
    ASSERT_NE(json.root, nullptr);
    EXPECT_STREQ(cJSON_GetStringValue(json.member("engine")), "linuxptp");
    EXPECT_STREQ(cJSON_GetStringValue(json.member("portState")), "SLAVE");
    EXPECT_STREQ(cJSON_GetStringValue(json.member("grandmasterIdentity")), "aabbcc.fffe.000001");
    EXPECT_EQ(cJSON_GetNumberValue(json.member("clockClass")), 13);
    EXPECT_EQ(cJSON_GetNumberValue(json.member("grandmasterClockAccuracy")), 0x22);
    EXPECT_EQ(cJSON_GetNumberValue(json.member("stepsRemoved")), 1);
    EXPECT_EQ(cJSON_GetNumberValue(json.member("meanPathDelayNs")), 2471);
    EXPECT_EQ(json.member("grandmasterLost"), nullptr);
}

// The offset and the time of each sample change with every Sync: they would
// make every text new, and the host has them from adjustTime.
TEST(EngineReports, NoSampleInTheMetaDataOnceMeasuring) {
    Ptp4lSnapshot snapshot = recordedSlave();
    Json json(metaDataOf(snapshot, followingWatch(snapshot)));
    ASSERT_NE(json.root, nullptr);
    ASSERT_NE(json.member("meanPathDelayNs"), nullptr) << "a sample was relayed";
    EXPECT_EQ(json.member("offsetFromMasterNs"), nullptr);
    EXPECT_EQ(json.member("lastSampleAt"), nullptr);
    GrandmasterWatch later = followingWatch(snapshot);
    const int64_t nextAt = lastSampleAt + 1'000'000'000LL;
    later.sampleRelayed({nextAt - 40, nextAt});  // another offset, a second later
    EXPECT_EQ(metaDataOf(snapshot, later), metaDataOf(snapshot, followingWatch(snapshot)))
        << "a later sample alone leaves the text as it was";
}

// A host ranks grandmasters by these, in IEEE 1588's order, whether or not
// the engine follows one yet.
TEST(EngineReports, MetaDataGivesTheGrandmastersPrioritiesAndVariance) {
    Ptp4lSnapshot snapshot = recordedSlave();
    snapshot.parent.grandmasterPriority1 = 77;
    snapshot.parent.grandmasterPriority2 = 200;
    snapshot.parent.grandmasterQuality.offsetScaledLogVariance = 0x4e5d;
    for (const GrandmasterWatch& watch : {followingWatch(snapshot), GrandmasterWatch()}) {
        Json json(metaDataOf(snapshot, watch));
        ASSERT_NE(json.root, nullptr);
        EXPECT_EQ(cJSON_GetNumberValue(json.member("grandmasterPriority1")), 77);
        EXPECT_EQ(cJSON_GetNumberValue(json.member("grandmasterPriority2")), 200);
        EXPECT_EQ(cJSON_GetNumberValue(json.member("grandmasterOffsetScaledLogVariance")), 0x4e5d);
    }
}

TEST(EngineReports, NoOffsetInTheMetaDataBeforeAMeasurement) {
    Ptp4lSnapshot snapshot = recordedSlave();
    GrandmasterWatch watch;
    watch.observe(snapshot.port.portState, snapshot.parent, snapshot.own, lastSampleAt);
    Json json(metaDataOf(snapshot, watch));
    EXPECT_STREQ(cJSON_GetStringValue(json.member("grandmasterIdentity")), "aabbcc.fffe.000001");
    EXPECT_EQ(json.member("offsetFromMasterNs"), nullptr);
    EXPECT_EQ(json.member("meanPathDelayNs"), nullptr);
    EXPECT_EQ(json.member("lastSampleAt"), nullptr);
}

// After an announce time-out ptp4l's port is LISTENING and its parent data
// set names its own clock, or (slave-only) still the grandmaster it lost.
TEST(EngineReports, LostGrandmasterIsNamedOnlyAsTheLastOne) {
    Ptp4lSnapshot slave = recordedSlave();
    struct Case {
        const char* what;
        uint8_t portState;
        bool parentIsOwnClock;
    } cases[] = {{"listening, own clock as parent", 4, true},
                 {"listening, lost grandmaster still the parent", 4, false},
                 {"own clock became master", 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GrandmasterWatch watch = followingWatch(slave);
        Ptp4lSnapshot after = slave;
        after.port.portState = c.portState;
        if (c.parentIsOwnClock) after.parent.grandmasterIdentity = after.own.clockIdentity;
        watch.observe(after.port.portState, after.parent, after.own, lostAt);

        Json json(metaDataOf(after, watch));
        ASSERT_NE(json.root, nullptr);
        EXPECT_EQ(json.member("grandmasterIdentity"), nullptr);
        EXPECT_EQ(json.member("offsetFromMasterNs"), nullptr);
        EXPECT_EQ(json.member("meanPathDelayNs"), nullptr);
        EXPECT_TRUE(cJSON_IsTrue(json.member("grandmasterLost")));
        EXPECT_STREQ(cJSON_GetStringValue(json.member("grandmasterLostAt")),
                     "2023-03-01T12:00:03.500000000Z");
        const cJSON* last = json.member("lastGrandmaster");
        ASSERT_TRUE(cJSON_IsObject(last));
        EXPECT_STREQ(cJSON_GetStringValue(json.member("identity", last)), "aabbcc.fffe.000001");
        EXPECT_EQ(cJSON_GetNumberValue(json.member("clockClass", last)), 13);
        EXPECT_STREQ(cJSON_GetStringValue(json.member("lastSampleAt", last)),
                     "2023-03-01T12:00:00.000000000Z");

        EXPECT_EQ(qualityOf(after, watch).reason,
                  "ptp4l port " + portStateName(c.portState) +
                      ", grandmaster aabbcc.fffe.000001 lost at 2023-03-01T12:00:03.500000000Z "
                      "(last sample 2023-03-01T12:00:00.000000000Z)");
    }
}

TEST(EngineReports, AGrandmasterFollowedAgainEndsTheLoss) {
    Ptp4lSnapshot slave = recordedSlave();
    GrandmasterWatch watch = followingWatch(slave);
    Ptp4lSnapshot listening = slave;
    listening.port.portState = 4;
    watch.observe(listening.port.portState, listening.parent, listening.own, lostAt);
    ASSERT_TRUE(watch.lost());
    Ptp4lSnapshot other = slave;
    other.parent.grandmasterIdentity[7] = 0x02;
    watch.observe(other.port.portState, other.parent, other.own, lostAt + 1);
    EXPECT_FALSE(watch.lost());
    Json json(metaDataOf(other, watch));
    EXPECT_STREQ(cJSON_GetStringValue(json.member("grandmasterIdentity")), "aabbcc.fffe.000002");
    EXPECT_EQ(json.member("offsetFromMasterNs"), nullptr)
        << "nothing measured against the new one yet";
    EXPECT_EQ(json.member("grandmasterLost"), nullptr);
}

// LOCKED's accuracy: the grandmaster's and the path delay, never ptp4l's
// own 0xFE; a grandmaster of unknown accuracy leaves the path delay.
TEST(EngineReports, LockedAccuracyCoversGrandmasterAndPathDelay) {
    struct Case {
        uint8_t grandmasterAccuracy;
        double meanPathDelayNs;
        double peerMeanPathDelayNs;
        uint8_t expected;
    } cases[] = {
        {0x22, 2471, 0, 0x25},  // 250 ns + 2.471 us: 10 us
        {0x22, 0, 0, 0x22},     // before a path delay: the grandmaster's
        {0xFE, 2471, 0, 0x24},  // unknown grandmaster: 2.5 us
        {0xFE, 0, 931, 0x23},   // peer delay when the end-to-end one is 0
        {0x20, -30, 0, 0x21},   // a negative delay counts by its size
    };
    for (const Case& c : cases) {
        Ptp4lSnapshot snapshot = recordedSlave();
        snapshot.parent.grandmasterQuality.clockAccuracy = c.grandmasterAccuracy;
        snapshot.current.meanPathDelayNs = c.meanPathDelayNs;
        snapshot.port.peerMeanPathDelayNs = c.peerMeanPathDelayNs;
        EXPECT_EQ(lockedAccuracyOf(snapshot), c.expected)
            << c.meanPathDelayNs << " " << c.peerMeanPathDelayNs;
    }
}

TEST(EngineReports, ClockStateGoesIntoQualityAndMetaData) {
    Ptp4lSnapshot snapshot = recordedSlave();
    GrandmasterWatch watch = followingWatch(snapshot);
    ClockReport clock;
    clock.state = ptpd::ClockState::holdover;
    clock.reason = "HOLDOVER: no measurement for 2.3 s, ptp4l port SLAVE";
    clock.instanceClockAccuracy = 0x26;
    clock.staleSamplesDropped = 3;
    clock.ptp4lRestarts = 1;
    ptpd::QualityReport quality = withClockState(qualityOf(snapshot, watch), clock);
    EXPECT_EQ(quality.reason, clock.reason);
    EXPECT_EQ(quality.instanceClockAccuracy, 0x26);
    EXPECT_EQ(quality.clockAccuracy, 0x22) << "the grandmaster's stays";
    clock.monitorRecordsDropped = 5;
    Json json(metaDataOf(snapshot, watch, clock));
    ASSERT_NE(json.root, nullptr);
    EXPECT_STREQ(cJSON_GetStringValue(json.member("clockState")), "HOLDOVER");
    EXPECT_STREQ(cJSON_GetStringValue(json.member("reason")), clock.reason.c_str());
    EXPECT_EQ(cJSON_GetNumberValue(json.member("staleSamplesDropped")), 3);
    EXPECT_EQ(cJSON_GetNumberValue(json.member("ptp4lRestarts")), 1);
    EXPECT_EQ(cJSON_GetNumberValue(json.member("monitorRecordsDropped")), 5);
    EXPECT_STREQ(cJSON_GetStringValue(json.member("grandmasterIdentity")), "aabbcc.fffe.000001");
}

// The whole text, byte for byte: the data sets' members, the time
// properties, the clock state, then the time scale's, in this order.
TEST(EngineReports, MetaDataTextIsPrintedInOneOrder) {
    Ptp4lSnapshot snapshot = recordedSlave();
    snapshot.time = decodeTimeProperties({0x00, 0x25, 0x3D, 0x20});
    snapshot.stall = "no \"master\"";
    snapshot.parent.grandmasterPriority1 = 100;
    snapshot.parent.grandmasterPriority2 = 200;
    ClockReport clock;
    clock.state = ptpd::ClockState::locked;
    clock.reason = "LOCKED: ptp4l port SLAVE";
    clock.ptp4lRestarts = 2;
    EXPECT_EQ(metaDataOf(snapshot, followingWatch(snapshot), clock),
              "{\"engine\":\"linuxptp\",\"portState\":\"SLAVE\",\"delayMechanism\":\"E2E\","
              "\"stall\":\"no \\\"master\\\"\",\"grandmasterIdentity\":\"aabbcc.fffe.000001\","
              "\"clockClass\":13,\"grandmasterClockAccuracy\":34,\"stepsRemoved\":1,"
              "\"grandmasterPriority1\":100,\"grandmasterPriority2\":200,"
              "\"grandmasterOffsetScaledLogVariance\":20061,\"meanPathDelayNs\":2471,"
              "\"currentUtcOffset\":37,\"currentUtcOffsetValid\":true,\"leap59\":false,"
              "\"leap61\":true,\"ptpTimescale\":true,\"timeTraceable\":true,"
              "\"frequencyTraceable\":true,\"clockState\":\"LOCKED\","
              "\"reason\":\"LOCKED: ptp4l port SLAVE\",\"staleSamplesDropped\":0,"
              "\"ptp4lRestarts\":2,\"monitorRecordsDropped\":0,\"timeStamping\":\"software\"}");
}

// What changes with every Sync or every state read without being printed
// leaves the inputs equal, so the engine does not print the text again.
TEST(EngineReports, MetaDataInputsIgnoreWhatIsNotPrinted) {
    Ptp4lSnapshot snapshot = recordedSlave();
    snapshot.time = decodeTimeProperties({0x00, 0x25, 0x3D, 0x20});
    const MetaDataInputs before = metaDataInputsOf(snapshot, followingWatch(snapshot), {});
    Ptp4lSnapshot later = snapshot;
    later.current.offsetFromMasterNs += 17;
    later.time->timeSource = 0xA0;
    later.own.quality.clockAccuracy = 0x31;
    ClockReport clock;
    clock.instanceClockAccuracy = 0x25;
    EXPECT_EQ(
        metaDataInputsOf(later, followingWatch(snapshot, lastSampleAt + 1'000'000'000LL), clock),
        before);
}

// Each member of the inputs: a change prints a new text, the text the
// printer gives is always the one printed afresh, and going back gives the
// first text again.
TEST(EngineReports, MetaDataPrinterPrintsAgainWhenAnInputChanges) {
    Ptp4lSnapshot snapshot = recordedSlave();
    snapshot.time = decodeTimeProperties({0x00, 0x25, 0x3D, 0x20});
    const MetaDataInputs base = metaDataInputsOf(snapshot, followingWatch(snapshot), {});
    using Change = void (*)(MetaDataInputs&);
    const std::pair<const char*, Change> changes[] = {
        {"portState", [](MetaDataInputs& m) { m.portState = 4; }},
        {"delayMechanism", [](MetaDataInputs& m) { m.delayMechanism = 2; }},
        {"stall", [](MetaDataInputs& m) { m.stall = "no master"; }},
        {"grandmaster",
         [](MetaDataInputs& m) { m.grandmaster = MetaDataInputs::Grandmaster::lost; }},
        {"identity", [](MetaDataInputs& m) { m.identity[7] = 9; }},
        {"clockClass", [](MetaDataInputs& m) { m.clockClass = 7; }},
        {"clockAccuracy", [](MetaDataInputs& m) { m.clockAccuracy = 0x23; }},
        {"stepsRemoved", [](MetaDataInputs& m) { m.stepsRemoved = 2; }},
        {"priority1", [](MetaDataInputs& m) { m.priority1 = 1; }},
        {"priority2", [](MetaDataInputs& m) { m.priority2 = 2; }},
        {"offsetScaledLogVariance", [](MetaDataInputs& m) { m.offsetScaledLogVariance = 1; }},
        {"meanPathDelayNs", [](MetaDataInputs& m) { m.meanPathDelayNs = 2471.5; }},
        {"meanPathDelayNs gone", [](MetaDataInputs& m) { m.meanPathDelayNs.reset(); }},
        {"time gone", [](MetaDataInputs& m) { m.time.reset(); }},
        {"currentUtcOffset", [](MetaDataInputs& m) { m.time->currentUtcOffset = 38; }},
        {"time flags", [](MetaDataInputs& m) { m.time->flags ^= 0x01; }},
        {"clockState", [](MetaDataInputs& m) { m.clockState = ptpd::ClockState::holdover; }},
        {"reason", [](MetaDataInputs& m) { m.reason = "HOLDOVER: no measurement for 2.3 s"; }},
        {"staleSamplesDropped", [](MetaDataInputs& m) { m.staleSamplesDropped = 1; }},
        {"ptp4lRestarts", [](MetaDataInputs& m) { m.ptp4lRestarts = 1; }},
        {"monitorRecordsDropped", [](MetaDataInputs& m) { m.monitorRecordsDropped = 1; }},
    };
    const HostTimeScale software = HostTimeScale::softwareStamps();
    MetaDataPrinter printer(software);
    const std::string first = printer.textOf(base);
    EXPECT_EQ(first, metaDataText(base, software));
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        MetaDataInputs changed = base;
        change(changed);
        EXPECT_NE(changed, base);
        EXPECT_EQ(printer.textOf(changed), metaDataText(changed, software));
        EXPECT_NE(printer.textOf(changed), first);
        EXPECT_EQ(printer.textOf(base), first);
    }
}

}  // namespace

namespace {

// Under peer delay the path delay is the port's peer delay (ptp4l keeps the
// current data set's at 0); the metadata names the mechanism either way.
TEST(EngineReports, PathDelayFollowsTheDelayMechanism) {
    const struct {
        const char* what;
        uint8_t delayMechanism;
        double currentDelayNs, peerDelayNs;
        const char* name;
        double relayedNs;
    } cases[] = {{"end to end", 1, 2471, 0, "E2E", 2471},
                 {"peer to peer", 2, 0, 931.5, "P2P", 931.5},
                 {"auto, before a peer delay request", 0, 2471, 0, "Auto", 2471}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ptp4lSnapshot snapshot = recordedSlave();
        snapshot.port.delayMechanism = c.delayMechanism;
        snapshot.port.peerMeanPathDelayNs = c.peerDelayNs;
        snapshot.current.meanPathDelayNs = c.currentDelayNs;
        Json json(metaDataOf(snapshot, followingWatch(snapshot)));
        ASSERT_NE(json.root, nullptr);
        EXPECT_STREQ(cJSON_GetStringValue(json.member("delayMechanism")), c.name);
        EXPECT_EQ(cJSON_GetNumberValue(json.member("meanPathDelayNs")), c.relayedNs);
    }
}

TEST(EngineReports, AStallIsInTheReasonAndTheMetaDataOnlyWhileThereIsOne) {
    Ptp4lSnapshot snapshot = recordedSlave();
    snapshot.port.portState = 4;
    GrandmasterWatch watch;
    watch.observe(snapshot.port.portState, snapshot.parent, snapshot.own, lastSampleAt);
    const std::string plain = qualityOf(snapshot, watch).reason;
    EXPECT_EQ(Json(metaDataOf(snapshot, watch)).member("stall"), nullptr);

    snapshot.stall = "no master heard on eth0 in 4 s";
    EXPECT_EQ(qualityOf(snapshot, watch).reason, plain + "; no master heard on eth0 in 4 s");
    Json json(metaDataOf(snapshot, watch));
    EXPECT_STREQ(cJSON_GetStringValue(json.member("stall")), "no master heard on eth0 in 4 s");
}

}  // namespace

// TIME_PROPERTIES_DATA_SET as ptp4l sends it: currentUtcOffset, the flags
// octet, timeSource (0xA0, internal oscillator).
TEST(EngineReports, TimePropertiesGoIntoTheMetaDataFlagByFlag) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int utcOffset;
        bool leap61, leap59, utcOffsetValid, ptpTimescale, timeTraceable, frequencyTraceable;
    };
    const Case cases[] = {
        {"nothing announced",
         {0x00, 0x25, 0x00, 0xA0},
         37,
         false,
         false,
         false,
         false,
         false,
         false},
        {"leap61, TAI, all traceable",
         {0x00, 0x25, 0x3D, 0x20},
         37,
         true,
         false,
         true,
         true,
         true,
         true},
        {"leap59 alone", {0x00, 0x24, 0x02, 0xA0}, 36, false, true, false, false, false, false},
        {"a valid offset of 36, frequency only",
         {0x00, 0x24, 0x24, 0xA0},
         36,
         false,
         false,
         true,
         false,
         false,
         true},
        {"a negative offset",
         {0xFF, 0xFE, 0x08, 0xA0},
         -2,
         false,
         false,
         false,
         true,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptp4lSnapshot snapshot = recordedSlave();
        snapshot.time = decodeTimeProperties(c.data);
        Json json(metaDataOf(snapshot, followingWatch(snapshot)));
        ASSERT_NE(json.root, nullptr);
        EXPECT_EQ(cJSON_GetNumberValue(json.member("currentUtcOffset")), c.utcOffset);
        const std::pair<const char*, bool> flags[] = {{"leap61", c.leap61},
                                                      {"leap59", c.leap59},
                                                      {"currentUtcOffsetValid", c.utcOffsetValid},
                                                      {"ptpTimescale", c.ptpTimescale},
                                                      {"timeTraceable", c.timeTraceable},
                                                      {"frequencyTraceable", c.frequencyTraceable}};
        for (const auto& [name, value] : flags) {
            ASSERT_TRUE(cJSON_IsBool(json.member(name))) << name;
            EXPECT_EQ(cJSON_IsTrue(json.member(name)) != 0, value) << name;
        }
    }
}

TEST(EngineReports, NoTimePropertiesInTheMetaDataBeforeTheyAreRead) {
    Ptp4lSnapshot snapshot = recordedSlave();
    Json json(metaDataOf(snapshot, followingWatch(snapshot)));
    for (const char* name : {"currentUtcOffset", "leap61", "leap59", "ptpTimescale"}) {
        EXPECT_EQ(json.member(name), nullptr) << name;
    }
}
