// The configuration keys agree with themselves: what the schema lets a host
// choose, the builder's defaults and the daemon's engines all fit together.
#include "support/daemon_keys/daemon_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using daemonkeys::DaemonKey;
using daemonkeys::DefaultRule;
using daemonkeys::JsonType;

bool within(long value, const daemonkeys::IntegerRange& range) {
    return value >= range.low && value <= range.high;
}

bool isChoice(const DaemonKey& key, const std::string& value) {
    for (size_t i = 0; i < key.schemaChoiceCount; ++i) {
        if (value == key.schemaChoices[i]) return true;
    }
    return false;
}

TEST(DaemonKeys, NamesAreUniqueAndNoneIsAnInstanceName) {
    std::set<std::string> names = {daemonkeys::instanceIdName, daemonkeys::instanceNumberName};
    for (const DaemonKey& key : daemonkeys::daemonKeys) {
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
        EXPECT_EQ(daemonkeys::findDaemonKey(key.name), &key);
    }
    EXPECT_EQ(daemonkeys::findDaemonKey("Priority1"), nullptr);
    EXPECT_EQ(daemonkeys::findDaemonKey(daemonkeys::instanceIdName), nullptr);
}

// ptpd_wrapper refuses what its engines cannot take: a value the host may
// choose, or a default the builder passes, must never be one of them.
TEST(DaemonKeys, EveryIntegerTheSchemaOffersOrTheBuilderDefaultsTheDaemonAccepts) {
    for (const DaemonKey& key : daemonkeys::daemonKeys) {
        if (key.type == JsonType::string) continue;
        ASSERT_EQ(key.defaultRule, DefaultRule::text) << key.name;
        const long defaultValue = std::stol(key.defaultText);
        EXPECT_TRUE(within(defaultValue, key.daemonRange)) << key.name;
        if (key.type == JsonType::boolean) {
            EXPECT_TRUE(key.defaultText == std::string("0") || key.defaultText == std::string("1"))
                << key.name;
            EXPECT_TRUE(within(0, key.daemonRange) && within(1, key.daemonRange)) << key.name;
        }
        if (key.type == JsonType::number && key.schemaPosition > 0) {
            EXPECT_TRUE(within(key.schemaRange.low, key.daemonRange)) << key.name;
            EXPECT_TRUE(within(key.schemaRange.high, key.daemonRange)) << key.name;
            EXPECT_TRUE(within(defaultValue, key.schemaRange)) << key.name;
        }
    }
}

TEST(DaemonKeys, ShownKeysHaveADefaultAndShownTextKeysListIt) {
    for (const DaemonKey& key : daemonkeys::daemonKeys) {
        if (key.schemaPosition == 0) continue;
        ASSERT_EQ(key.defaultRule, DefaultRule::text) << key.name;
        if (key.type == JsonType::string) {
            EXPECT_GT(key.schemaChoiceCount, 0u) << key.name;
            EXPECT_TRUE(isChoice(key, key.defaultText)) << key.name;
        }
    }
}

TEST(DaemonKeys, KeysPtp4lCannotHonourSayWhy) {
    for (const DaemonKey& key : daemonkeys::daemonKeys) {
        const bool unhonoured = key.ptp4l == daemonkeys::Ptp4lMapping::unhonoured;
        EXPECT_EQ(key.ptp4lNote != nullptr, unhonoured) << key.name;
    }
}

TEST(DaemonKeys, StatusFilePathIsFormedOnceForBothSides) {
    EXPECT_EQ(daemonkeys::statusFilePath("/var/run", "eth0", "7ffc1234"),
              "/var/run/ptp-eth0_7ffc1234.status");
    // The length snprintf needs, for a caller that sizes its buffer.
    EXPECT_EQ(daemonkeys::formatStatusFilePath(nullptr, 0, "/var/run", "eth0", "1f"), 27);
}

}  // namespace
