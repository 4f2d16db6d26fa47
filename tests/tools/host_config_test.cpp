// The reference host's configuration file: what each member sets and what
// is refused.
#include "tools/reference_host/host_config.h"

#include <gtest/gtest.h>

namespace {

using refhost::HostConfig;
using refhost::parseHostConfig;

TEST(HostConfigFile, ReadsEveryMember) {
    HostConfig config;
    std::string error;
    ASSERT_TRUE(parseHostConfig(
        R"({"library": "/lib/m.so", "statusDir": "/var/lib/m", "chronySocket": "/run/c.sock",
            "duration": 2.5, "restart": false,
            "instances": [{"interface": "eth0", "priority1": 100}, {"interface": "eth1"}]})",
        &config, &error))
        << error;
    EXPECT_EQ(config.library.value_or(""), "/lib/m.so");
    EXPECT_EQ(config.statusDir.value_or(""), "/var/lib/m");
    EXPECT_EQ(config.chronySocket.value_or(""), "/run/c.sock");
    EXPECT_EQ(config.durationSeconds.value_or(-1), 2.5);
    EXPECT_EQ(config.restart.value_or(true), false);
    ASSERT_EQ(config.instances.size(), 2u);
    EXPECT_EQ(config.instances[0], R"({"interface":"eth0","priority1":100})");
    EXPECT_EQ(config.instances[1], R"({"interface":"eth1"})");
}

TEST(HostConfigFile, AnEmptyObjectLeavesEverythingUnset) {
    HostConfig config;
    config.instances.push_back("left over");
    std::string error;
    ASSERT_TRUE(parseHostConfig("{}", &config, &error)) << error;
    EXPECT_FALSE(config.library || config.statusDir || config.chronySocket ||
                 config.durationSeconds || config.restart);
    EXPECT_TRUE(config.instances.empty());
}

TEST(HostConfigFile, RefusesWhatItCannotUse) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "not a JSON object"},
        {"[1]", "not a JSON object"},
        {"{\"instances\": [{}]", "not a JSON object"},
        {R"({"chronysocket": "/x"})", "unknown member \"chronysocket\""},
        {R"({"library": ""})", "\"library\" must be a non-empty text"},
        {R"({"statusDir": 3})", "\"statusDir\" must be a non-empty text"},
        {R"({"chronySocket": null})", "\"chronySocket\" must be a non-empty text"},
        {R"({"duration": -1})", "\"duration\" must be a number of seconds from 0 to 31536000"},
        {R"({"duration": 1e9})", "\"duration\" must be a number of seconds from 0 to 31536000"},
        {R"({"duration": "10"})", "\"duration\" must be a number of seconds from 0 to 31536000"},
        {R"({"restart": 1})", "\"restart\" must be true or false"},
        {R"({"instances": {"interface": "eth0"}})",
         "\"instances\" must be an array of instance configurations"},
        {R"({"instances": [{"interface": "eth0"}, "eth1"]})",
         "instance 2 in \"instances\" is not an object"},
        {R"({"duration": 1, "duration": 2})", "member \"duration\" given twice"},
    };
    for (const auto& c : cases) {
        HostConfig config;
        std::string error;
        EXPECT_FALSE(parseHostConfig(c.text, &config, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
