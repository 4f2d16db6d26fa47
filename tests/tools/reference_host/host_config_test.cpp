// The reference host's configuration file: what each member sets and what
// is refused.
#include "tools/reference_host/host_config.h"

#include <gtest/gtest.h>

namespace {

using refhost::HostConfig;
using refhost::parseHostConfig;

// The fallbacks given to value_or differ from the expected values, so a member the parser failed
// to set cannot pass by chance.
TEST(HostConfigFile, ReadsEveryMember) {
    HostConfig config;
    std::string error;
    ASSERT_TRUE(parseHostConfig(
        R"({"library": "/lib/m.so", "statusDir": "/var/lib/m", "chronySocket": "/run/c.sock",
            "leapSecondsFile": "/etc/leap.list", "duration": 2.5, "restart": false, "allowSimulatedTime": true,
            "selection": {"holdSeconds": 0},
            "instances": [{"interface": "eth0", "priority1": 100}, {"interface": "eth1"}]})",
        &config, &error))
        << error;
    EXPECT_EQ(config.library.value_or(""), "/lib/m.so");
    EXPECT_EQ(config.statusDir.value_or(""), "/var/lib/m");
    EXPECT_EQ(config.chronySocket.value_or(""), "/run/c.sock");
    EXPECT_EQ(config.leapSecondsFile.value_or(""), "/etc/leap.list");
    // -1 lies outside the accepted range of 0 to 31536000, so it can only mean that the duration
    // was left unset.
    EXPECT_EQ(config.durationSeconds.value_or(-1), 2.5);
    // Here the fallback is true because the file says false; with false as the fallback an ignored
    // member would look correct.
    EXPECT_EQ(config.restart.value_or(true), false);
    // A plain true or false sets only restart; restartPolicy is filled when the member is an
    // object.
    EXPECT_FALSE(config.restartPolicy);
    EXPECT_EQ(config.allowSimulatedTime.value_or(false), true);
    // Zero is a valid hold time and must stay distinct from an absent one, which would give -1
    // here.
    EXPECT_EQ(config.selectionHoldSeconds.value_or(-1), 0.0);
    ASSERT_EQ(config.instances.size(), 2u);
    // Instances are kept as JSON text, printed again without the spaces of the input. Members such
    // as "priority1" pass through without being checked against a list of known names.
    EXPECT_EQ(config.instances[0], R"({"interface":"eth0","priority1":100})");
    EXPECT_EQ(config.instances[1], R"({"interface":"eth1"})");
}

// Absent members must stay empty optionals instead of taking defaults, so that a caller can tell
// "not given" from a given value.
TEST(HostConfigFile, OnlyInstancesLeavesEverythingElseUnset) {
    HostConfig config;
    // This entry stands for an earlier use of the same object; parsing must replace the list, not
    // append to it.
    config.instances.push_back("left over");
    std::string error;
    ASSERT_TRUE(parseHostConfig(R"({"instances": [{}]})", &config, &error)) << error;
    // These conditions ask whether an optional holds something, not what it holds: a restart set
    // to false would still fail the check.
    EXPECT_FALSE(config.library || config.statusDir || config.chronySocket ||
                 config.leapSecondsFile || config.durationSeconds || config.restart ||
                 config.restartPolicy || config.allowSimulatedTime || config.selectionHoldSeconds);
    // An empty object is accepted as an instance, and the result has one entry, "{}", with "left
    // over" gone.
    EXPECT_EQ(config.instances, std::vector<std::string>{"{}"});
}

// A policy object: what it gives replaces the default, the rest keeps it.
TEST(HostConfigFile, ReadsARestartPolicyObject) {
    const struct {
        const char* restart;
        // The rows fill this in the order initial delay, maximum delay, burst, interval, which
        // must match the order of the fields in RestartPolicy. The row with only a burst of 1000
        // therefore expects 1, 30 and 300 seconds around it.
        refhost::RestartPolicy expected;
    } cases[] = {
        {"{}", {1.0, 30.0, 5, 300.0}},
        {R"({"initialDelaySeconds": 0.2, "maxDelaySeconds": 0.5, "burst": 2,
             "intervalSeconds": 10.5})",
         {0.2, 0.5, 2, 10.5}},
        {R"({"burst": 1000})", {1.0, 30.0, 1000, 300.0}},
        {R"({"initialDelaySeconds": 3600, "maxDelaySeconds": 3600})", {3600.0, 3600.0, 5, 300.0}},
    };
    for (const auto& c : cases) {
        HostConfig config;
        std::string error;
        // The fragment is set into a complete file, so "{}" becomes {"instances": [{}], "restart":
        // {}}. The instance is needed because a file without one is refused.
        ASSERT_TRUE(parseHostConfig(
            std::string(R"({"instances": [{}], "restart": )") + c.restart + "}", &config, &error))
            << c.restart << ": " << error;
        // Giving a policy object also switches restarting on, even when the object is empty.
        EXPECT_EQ(config.restart.value_or(false), true) << c.restart;
        // This must stop the test on failure, because the lines after it dereference the optional.
        ASSERT_TRUE(config.restartPolicy) << c.restart;
        // Exact comparison works for 0.2 too, since the parsed text and the literal round to the
        // same double.
        EXPECT_EQ(config.restartPolicy->initialDelaySeconds, c.expected.initialDelaySeconds)
            << c.restart;
        EXPECT_EQ(config.restartPolicy->maxDelaySeconds, c.expected.maxDelaySeconds) << c.restart;
        EXPECT_EQ(config.restartPolicy->burst, c.expected.burst) << c.restart;
        EXPECT_EQ(config.restartPolicy->intervalSeconds, c.expected.intervalSeconds) << c.restart;
    }
}

// Limits are tried from just outside, such as a burst of 1001 or a hold of 3600.5 seconds, while
// the test above accepts a burst of 1000 and delays of 3600. Names are case-sensitive, and a
// repeated member is refused instead of the last one winning.
TEST(HostConfigFile, RefusesWhatItCannotUse) {
    const struct {
        // Many rows leave out "instances" and still expect another message, so its absence is
        // reported only after the members present have been checked: a duration of -1 is refused
        // for its range, a duration of 5 for the missing instances.
        const char* text;
        // Errors inside "restart" and "selection" start with the name of that object, and
        // instances are numbered from 1, so the second array entry is "instance 2". A conflict
        // between two delays names both values, as in (2) and (5).
        const char* error;
    } cases[] = {
        {"", "not a JSON object"},
        {"[1]", "not a JSON object"},
        {"{\"instances\": [{}]", "not a JSON object"},
        {R"({"chronysocket": "/x"})", "unknown member \"chronysocket\""},
        {R"({"library": ""})", "\"library\" must be a non-empty text"},
        {R"({"statusDir": 3})", "\"statusDir\" must be a non-empty text"},
        {R"({"chronySocket": null})", "\"chronySocket\" must be a non-empty text"},
        {R"({"leapSecondsFile": ""})", "\"leapSecondsFile\" must be a non-empty text"},
        {R"({"duration": -1})", "\"duration\" must be a number of seconds from 0 to 31536000"},
        {R"({"duration": 1e9})", "\"duration\" must be a number of seconds from 0 to 31536000"},
        {R"({"duration": "10"})", "\"duration\" must be a number of seconds from 0 to 31536000"},
        {"{}", "no \"instances\": name at least one instance"},
        {R"({"duration": 5})", "no \"instances\": name at least one instance"},
        {R"({"instances": []})", "\"instances\" is empty: name at least one instance"},
        {R"({"restart": 1})", "\"restart\" must be true, false or an object"},
        {R"({"restart": {"initialDelaySeconds": 0}})",
         "\"restart\": \"initialDelaySeconds\" must be a number of seconds from 0.001 to 3600"},
        {R"({"restart": {"maxDelaySeconds": 3601}})",
         "\"restart\": \"maxDelaySeconds\" must be a number of seconds from 0.001 to 3600"},
        {R"({"restart": {"intervalSeconds": -1}})",
         "\"restart\": \"intervalSeconds\" must be a number of seconds from 0.001 to 86400"},
        {R"({"restart": {"intervalSeconds": "300"}})",
         "\"restart\": \"intervalSeconds\" must be a number of seconds from 0.001 to 86400"},
        {R"({"restart": {"burst": 0}})",
         "\"restart\": \"burst\" must be a whole number from 1 to 1000"},
        {R"({"restart": {"burst": 2.5}})",
         "\"restart\": \"burst\" must be a whole number from 1 to 1000"},
        {R"({"restart": {"burst": 1001}})",
         "\"restart\": \"burst\" must be a whole number from 1 to 1000"},
        {R"({"restart": {"initialDelaySeconds": 5, "maxDelaySeconds": 2}})",
         "\"restart\": \"maxDelaySeconds\" (2) is shorter than \"initialDelaySeconds\" (5)"},
        {R"({"restart": {"burst": 2, "burst": 3}})", "\"restart\": member \"burst\" given twice"},
        {R"({"restart": {"delay": 1}})", "\"restart\": unknown member \"delay\""},
        {R"({"allowSimulatedTime": "yes"})", "\"allowSimulatedTime\" must be true or false"},
        {R"({"instances": {"interface": "eth0"}})",
         "\"instances\" must be an array of instance configurations"},
        {R"({"instances": [{"interface": "eth0"}, "eth1"]})",
         "instance 2 in \"instances\" is not an object"},
        {R"({"duration": 1, "duration": 2})", "member \"duration\" given twice"},
        {R"({"selection": 10})", "\"selection\" must be an object"},
        {R"({"selection": {"holdSeconds": -0.5}})",
         "\"selection\": \"holdSeconds\" must be a number of seconds from 0 to 3600"},
        {R"({"selection": {"holdSeconds": 3600.5}})",
         "\"selection\": \"holdSeconds\" must be a number of seconds from 0 to 3600"},
        {R"({"selection": {"holdSeconds": "10"}})",
         "\"selection\": \"holdSeconds\" must be a number of seconds from 0 to 3600"},
        {R"({"selection": {"hold": 10}})", "\"selection\": unknown member \"hold\""},
        {R"({"selection": {"holdSeconds": 1, "holdSeconds": 2}})",
         "\"selection\": member \"holdSeconds\" given twice"},
    };
    for (const auto& c : cases) {
        // A fresh object for each row keeps the result of one refusal from reaching the next.
        HostConfig config;
        std::string error;
        EXPECT_FALSE(parseHostConfig(c.text, &config, &error)) << c.text;
        // The whole message is compared, so a change of wording in the parser must be made here
        // too.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
