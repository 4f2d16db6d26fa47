// The command-line to ptp4l mapping: what each key becomes, what is refused,
// and that clock control can never be switched back on.
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/daemon_keys/daemon_keys.h"

namespace {

using daemonkeys::DaemonKey;
using ptpd::CommandLine;
using ptpd::linuxptp::buildPtp4lConfig;
using ptpd::linuxptp::ConfigError;
using ptpd::linuxptp::Ptp4lConfig;

const std::string socketPath = "/run/test/ptp4l.sock";

std::map<std::string, std::string> optionsOf(const Ptp4lConfig& config) {
    return {config.globalOptions.begin(), config.globalOptions.end()};
}

// The command line as the plug-in passes it with an empty configuration:
// every key's default.
CommandLine defaultCommandLine() {
    CommandLine commandLine = {{"instID", "7ffc1234"},
                               {"rpcServerInst", "0"},
                               {"statusFile", "/var/run/ptp-eth0_7ffc1234.status"},
                               {"configFile", "/opt/x/ptp.conf"}};
    for (const DaemonKey& key : daemonkeys::daemonKeys) {
        if (key.defaultRule == daemonkeys::DefaultRule::text)
            commandLine[key.name] = key.defaultText;
    }
    return commandLine;
}

// The keys that are ptp4l options of the same name, with their daemon ranges.
std::vector<const DaemonKey*> sameOptionKeys() {
    std::vector<const DaemonKey*> keys;
    for (const DaemonKey& key : daemonkeys::daemonKeys) {
        if (key.ptp4l == daemonkeys::Ptp4lMapping::sameOption) keys.push_back(&key);
    }
    return keys;
}

TEST(Ptp4lConfig, DefaultsMapOntoPtp4lOptionsAndRunFree) {
    Ptp4lConfig config = buildPtp4lConfig(defaultCommandLine(), {}, socketPath);
    std::map<std::string, std::string> expected = {
        {"free_running", "1"},         {"kernel_leap", "0"}, {"uds_address", socketPath},
        {"time_stamping", "software"}, {"use_syslog", "0"},  {"verbose", "1"},
        {"logging_level", "5"}};
    for (const DaemonKey* key : sameOptionKeys()) expected[key->name] = key->defaultText;
    EXPECT_EQ(optionsOf(config), expected);
    EXPECT_EQ(config.interface, "eth0");
    EXPECT_TRUE(config.warnings.empty());
}

TEST(Ptp4lConfig, EachKeyMapsToItsPtp4lOption) {
    struct Case {
        std::string key, value, option, expected;
    };
    const Case cases[] = {
        {"bmcaMode", "masteronly", "masterOnly", "1"},
        {"bmcaMode", "slaveonly", "slaveOnly", "1"},
        {"hwTimestamping", "1", "time_stamping", "hardware"},
        {"priority1", "10", "priority1", "10"},
        {"priority2", "248", "priority2", "248"},
        {"logSyncInterval", "-3", "logSyncInterval", "-3"},
        {"logAnnounceInterval", "-1", "logAnnounceInterval", "-1"},
        {"announceReceiptTimeout", "3", "announceReceiptTimeout", "3"},
        {"localClockId", "AA:BB:CC:FF:FE:00:00:01", "clockIdentity", "aabbcc.fffe.000001"},
    };
    for (const Case& c : cases) {
        CommandLine commandLine = defaultCommandLine();
        commandLine[c.key] = c.value;
        auto options = optionsOf(buildPtp4lConfig(commandLine, {}, socketPath));
        EXPECT_EQ(options[c.option], c.expected) << c.key << "=" << c.value;
    }
    for (const DaemonKey* key : sameOptionKeys()) {
        for (long value : {key->daemonRange.low, key->daemonRange.high}) {
            CommandLine commandLine = defaultCommandLine();
            commandLine[key->name] = std::to_string(value);
            auto options = optionsOf(buildPtp4lConfig(commandLine, {}, socketPath));
            EXPECT_EQ(options[key->name], std::to_string(value)) << key->name;
        }
    }
    CommandLine masterSlave = defaultCommandLine();
    auto options = optionsOf(buildPtp4lConfig(masterSlave, {}, socketPath));
    EXPECT_EQ(
        options.count("masterOnly") + options.count("slaveOnly") + options.count("clockIdentity"),
        0u);
}

TEST(Ptp4lConfig, ValuesPtp4lCannotTakeAreRefusedNamingTheKey) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"bmcaMode", "MasterOnly"},
        {"bmcaMode", ""},
        {"hwTimestamping", "2"},
        {"priority1", "256"},
        {"priority1", "12x"},
        {"priority2", "-1"},
        {"logSyncInterval", "8"},
        {"announceReceiptTimeout", "1"},
        {"localClockId", "AA:BB:CC:DD"},
        {"localClockId", "AA-BB-CC-DD-EE-FF-00-11"},
        {"interface", ""},
        {"interface", "eth0]\n[global"},
        {"interface", "averyveryverylongname"}};
    for (const DaemonKey* key : sameOptionKeys()) {
        cases.emplace_back(key->name, std::to_string(key->daemonRange.low - 1));
        cases.emplace_back(key->name, std::to_string(key->daemonRange.high + 1));
    }
    for (const auto& [key, value] : cases) {
        CommandLine commandLine = defaultCommandLine();
        commandLine[key] = value;
        try {
            buildPtp4lConfig(commandLine, {}, socketPath);
            ADD_FAILURE() << key << "=" << value << " was accepted";
        } catch (const ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find(key), std::string::npos) << error.what();
        }
    }
}

TEST(Ptp4lConfig, FlagsPtp4lCannotHonourGiveWarnings) {
    CommandLine commandLine = defaultCommandLine();
    commandLine["enableBridging"] = "1";
    commandLine["ptpTimescale"] = "1";
    // Honoured: the host always receives UTC.
    commandLine["applyUtcOffset"] = "1";
    Ptp4lConfig config = buildPtp4lConfig(commandLine, {}, socketPath);
    ASSERT_EQ(config.warnings.size(), 2u);
    EXPECT_NE(config.warnings[0].find("enableBridging"), std::string::npos);
    EXPECT_NE(config.warnings[1].find("ptpTimescale"), std::string::npos);
}

TEST(Ptp4lConfig, ExtraOptionsAddOrReplaceLoggingButNeverControlledOptions) {
    Ptp4lConfig config =
        buildPtp4lConfig(defaultCommandLine(),
                         {"clockClass 13", "clockAccuracy\t0x22", "logging_level 6"}, socketPath);
    auto options = optionsOf(config);
    EXPECT_EQ(options["clockClass"], "13");
    EXPECT_EQ(options["clockAccuracy"], "0x22");
    EXPECT_EQ(options["logging_level"], "6");

    for (const char* line :
         {"free_running 0", "kernel_leap 1", "uds_address /tmp/other", "priority1 1", "slaveOnly 1",
          "clockIdentity 000000.0000.000001", "clockClass", "[eth1]", "bad-name 1"}) {
        EXPECT_THROW(buildPtp4lConfig(defaultCommandLine(), {line}, socketPath), ConfigError)
            << line;
    }
}

TEST(Ptp4lConfig, RendersGlobalSectionThenInterfaceSection) {
    CommandLine commandLine = defaultCommandLine();
    commandLine["interface"] = "veth7";
    std::string text = renderPtp4lConfig(buildPtp4lConfig(commandLine, {}, socketPath));
    size_t global = text.find("\n[global]\n");
    size_t freeRunning = text.find("\nfree_running 1\n");
    size_t interface = text.find("\n[veth7]\n");
    ASSERT_NE(global, std::string::npos) << text;
    ASSERT_NE(freeRunning, std::string::npos) << text;
    ASSERT_NE(interface, std::string::npos) << text;
    EXPECT_LT(global, freeRunning);
    EXPECT_LT(freeRunning, interface);
    EXPECT_EQ(text.substr(interface), "\n[veth7]\n");
}

}  // namespace
