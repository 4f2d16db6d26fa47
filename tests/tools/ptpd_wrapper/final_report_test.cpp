// The daemon's last report: its reason, its quality (which must differ
// from the regular reports so the plug-in forwards it) and its metadata.
#include "tools/ptpd_wrapper/final_report.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using ptpd::finalReportFor;
using ptpd::PortState;
using ptpd::QualityReport;

// One member of a JSON object as text ("x" for a string, the number
// otherwise); empty when it is missing.
std::string member(const std::string& json, const char* name) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    std::string text;
    if (cJSON_IsString(item)) text = item->valuestring;
    if (cJSON_IsNumber(item)) text = std::to_string(item->valueint);
    if (cJSON_IsBool(item)) text = cJSON_IsTrue(item) ? "true" : "false";
    cJSON_Delete(root);
    return text;
}

QualityReport regular(uint16_t variance) {
    return {PortState::listening, 0xFE, 0x00, variance, "ptp4l port LISTENING"};
}

TEST(FinalReport, ReasonIsTheMessageAfterFreerun) {
    const auto report = finalReportFor("interface eth3 does not exist", std::nullopt, "");
    EXPECT_EQ(report.reason, "FREERUN: interface eth3 does not exist");
    EXPECT_EQ(report.quality.reason, report.reason);
}

// Whatever came before, the final quality says nothing is known and
// differs in its variance from the last report.
TEST(FinalReport, QualityIsMarkedByAVarianceTheLastReportDidNotCarry) {
    const struct {
        const char* what;
        std::optional<QualityReport> last;
        uint16_t variance;
    } cases[] = {
        {"no report before", std::nullopt, 0xFFFE},
        {"a master of unknown variance", regular(0xFFFF), 0xFFFE},
        {"a measured variance", regular(0x4E5D), 0xFFFE},
        {"a master that announced the marker itself", regular(0xFFFE), 0xFFFD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QualityReport quality =
            finalReportFor("ptp4l exited with status 1", c.last, "").quality;
        EXPECT_EQ(quality.offsetScaledLogVariance, c.variance);
        if (c.last) {
            EXPECT_NE(quality.offsetScaledLogVariance, c.last->offsetScaledLogVariance);
        }
        EXPECT_EQ(quality.portState, PortState::faulty);
        EXPECT_EQ(quality.instanceClockAccuracy, 0x00);
        EXPECT_EQ(quality.clockAccuracy, 0xFE);
    }
}

// The last metadata stays, with the state and the reason added or replaced.
TEST(FinalReport, MetaDataKeepsTheLastOneAndAddsTheReason) {
    const struct {
        const char* what;
        std::string last;
        std::string keptIdentity;
    } cases[] = {
        {"none yet", "", ""},
        {"a grandmaster followed",
         R"({"engine":"linuxptp","grandmasterIdentity":"001b21.fffe.000001","clockState":"LOCKED","reason":"LOCKED: ok"})",
         "001b21.fffe.000001"},
        {"not an object", "[1,2]", ""},
        {"not JSON", "{\"engine\":", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json =
            finalReportFor("the \"engine\" failed", std::nullopt, c.last).metaData;
        cJSON* parsed = cJSON_Parse(json.c_str());
        EXPECT_TRUE(cJSON_IsObject(parsed)) << json;
        cJSON_Delete(parsed);
        EXPECT_EQ(member(json, "lastReason"), "FREERUN: the \"engine\" failed") << json;
        EXPECT_EQ(member(json, "reason"), "FREERUN: the \"engine\" failed") << json;
        EXPECT_EQ(member(json, "clockState"), "FREERUN") << json;
        EXPECT_EQ(member(json, "grandmasterIdentity"), c.keptIdentity) << json;
        // Each member once, even where the last metadata had it.
        EXPECT_EQ(json.find("\"clockState\""), json.rfind("\"clockState\"")) << json;
        EXPECT_EQ(json.find("\"reason\""), json.rfind("\"reason\"")) << json;
    }
}

}  // namespace
