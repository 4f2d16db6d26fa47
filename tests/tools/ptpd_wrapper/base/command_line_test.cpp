// ptpd_wrapper's command line: which names and values it takes, and the
// range of every integer parameter.
#include "tools/ptpd_wrapper/base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/daemon_keys/daemon_keys.h"

namespace {

// Parses "instID 1f rpcServerInst 0" followed by extra; returns the error
// text, empty when the line was accepted.
std::string parseError(const std::vector<std::string>& extra) {
    std::vector<std::string> words = {"ptpd_wrapper", "instID", "1f", "rpcServerInst", "0"};
    if (!extra.empty() && extra[0] == "rpcServerInst") words.resize(3);
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    ptpd::CommandLine commandLine;
    std::string error;
    const bool ok =
        ptpd::parseCommandLine(static_cast<int>(argv.size()), argv.data(), &commandLine, &error);
    EXPECT_EQ(ok, error.empty());
    return error;
}

struct IntegerParameter {
    std::string name;
    long low;
    long high;
};

// Each integer parameter with the values its engines honour: the instance
// number, and every number and boolean key of the table.
std::vector<IntegerParameter> integerParameters() {
    std::vector<IntegerParameter> parameters = {{daemonkeys::instanceNumberName,
                                                 daemonkeys::instanceNumberRange.low,
                                                 daemonkeys::instanceNumberRange.high}};
    for (const daemonkeys::DaemonKey& key : daemonkeys::daemonKeys) {
        if (key.type == daemonkeys::JsonType::string) continue;
        parameters.push_back({key.name, key.daemonRange.low, key.daemonRange.high});
    }
    return parameters;
}

TEST(CommandLine, TakesEveryIntegerParameterAtTheEdgesOfItsRange) {
    for (const IntegerParameter& r : integerParameters()) {
        for (long value : {r.low, r.high}) {
            EXPECT_EQ(parseError({r.name, std::to_string(value)}), "") << r.name << " " << value;
        }
    }
}

TEST(CommandLine, TakesAnyTextForTheInstanceIdAndEveryTextKey) {
    std::vector<std::string> textNames = {daemonkeys::instanceIdName};
    for (const daemonkeys::DaemonKey& key : daemonkeys::daemonKeys) {
        if (key.type == daemonkeys::JsonType::string) textNames.push_back(key.name);
    }
    for (const std::string& name : textNames) {
        for (const char* value : {"", "1e12", "eth0 with blanks"}) {
            EXPECT_EQ(parseError({name, value}), "") << name << " " << value;
        }
    }
    EXPECT_EQ(parseError({"Interface", "eth0"}), "unknown parameter 'Interface'");
}

TEST(CommandLine, RefusesIntegersOutsideTheRangeNamingParameterAndRange) {
    for (const IntegerParameter& r : integerParameters()) {
        const std::string range = std::to_string(r.low) + " to " + std::to_string(r.high);
        for (long value : {r.low - 1, r.high + 1}) {
            const std::string text = std::to_string(value);
            EXPECT_EQ(parseError({r.name, text}),
                      "parameter '" + r.name + "' is " + text + ", outside its range " + range)
                << r.name;
        }
    }
}

TEST(CommandLine, RefusesValuesThatWouldBusyLoopOrBeTruncated) {
    const struct {
        const char* value;
        const char* error;
    } cases[] = {
        {"-100", "parameter 'logSyncInterval' is -100, outside its range -7 to 7"},
        {"40", "parameter 'logSyncInterval' is 40, outside its range -7 to 7"},
        // What the plug-in makes of 1e12, and one past what an int holds.
        {"2147483647", "parameter 'logSyncInterval' is 2147483647, outside its range -7 to 7"},
        {"4294967296", "parameter 'logSyncInterval' is 4294967296, outside its range -7 to 7"},
        {"99999999999999999999999",
         "parameter 'logSyncInterval' is 99999999999999999999999, outside its range -7 to 7"},
        {"1e12", "parameter 'logSyncInterval' needs an integer, not '1e12'"},
        {" 3", "parameter 'logSyncInterval' needs an integer, not ' 3'"},
        {"", "parameter 'logSyncInterval' needs an integer, not ''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseError({"logSyncInterval", c.value}), c.error) << c.value;
    }
}

TEST(CommandLine, ReadsAnAcceptedIntegerBack) {
    std::vector<std::string> words = {"ptpd_wrapper",    "instID", "1f", "rpcServerInst", "0",
                                      "logSyncInterval", "-7"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    ptpd::CommandLine commandLine;
    std::string error;
    ASSERT_TRUE(
        ptpd::parseCommandLine(static_cast<int>(argv.size()), argv.data(), &commandLine, &error))
        << error;
    EXPECT_EQ(ptpd::intValueOr(commandLine, "logSyncInterval", 0), -7);
    EXPECT_EQ(ptpd::intValueOr(commandLine, "logAnnounceInterval", 1), 1);
}

}  // namespace
