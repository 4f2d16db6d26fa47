// The administrator's linuxptp configuration merged under the generated
// one: what it may override (with a warning), what stays the engine's, and
// the header fields the engine's management messages take from it.
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config_merge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "support/read_file/read_file.h"
#include "tests/common/hostile_files.h"
#include "tests/common/other_user.h"
#include "tests/common/temporary_directory.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"

namespace {

using ptpd::linuxptp::ConfigError;
using ptpd::linuxptp::mergeAdministratorConfig;
using ptpd::linuxptp::mergeAdministratorConfigFile;
using ptpd::linuxptp::optionOr;
using ptpd::linuxptp::Ptp4lConfig;

Ptp4lConfig generated() {
    ptpd::CommandLine commandLine = {
        {"interface", "eth3"}, {"logSyncInterval", "0"}, {"priority1", "128"}};
    return ptpd::linuxptp::buildPtp4lConfig(commandLine, {}, "/run/test/ptp4l.sock");
}

TEST(Ptp4lConfigMerge, SectionsAndOverridesAsTheAdministratorWroteThem) {
    struct Case {
        const char* name;
        const char* text;
        const char* section;  // "global" or "port"
        const char* option;
        const char* value;
        size_t warnings;
    };
    const Case cases[] = {
        {"a new global option", "[global]\nnetwork_transport L2\n", "global", "network_transport",
         "L2", 0},
        {"a mapped option overridden", "[global]\nlogSyncInterval -4\n", "global",
         "logSyncInterval", "-4", 1},
        {"a mapped option at the same value", "[global]\npriority1 128\n", "global", "priority1",
         "128", 0},
        {"hex and tabs kept", "# gPTP\n[global]\ntransportSpecific\t0x1\n", "global",
         "transportSpecific", "0x1", 0},
        {"the interface's section", "[eth3]\nunicast_master_table 1\n", "port",
         "unicast_master_table", "1", 0},
        {"a mapped port option", "[ eth3 ]\n  logAnnounceInterval  -3  \n", "port",
         "logAnnounceInterval", "-3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptp4lConfig config = generated();
        size_t before = config.warnings.size();
        mergeAdministratorConfig(config, c.text, "/etc/p.cfg");
        const auto& options =
            std::string(c.section) == "global" ? config.globalOptions : config.portOptions;
        EXPECT_EQ(optionOr(options, c.option, "(absent)"), c.value);
        ASSERT_EQ(config.warnings.size() - before, c.warnings);
        if (c.warnings) {
            EXPECT_NE(config.warnings.back().find(c.option), std::string::npos)
                << config.warnings.back();
            EXPECT_NE(config.warnings.back().find("/etc/p.cfg"), std::string::npos)
                << config.warnings.back();
        }
        EXPECT_EQ(optionOr(config.globalOptions, "free_running", ""), "1");
    }
}

TEST(Ptp4lConfigMerge, WhatStaysTheEnginesIsRefusedNamingFileAndLine) {
    const struct {
        const char* text;
        const char* named;
    } cases[] = {
        {"[global]\nfree_running 0\n", "free_running"},
        {"[global]\n\nuds_address /tmp/elsewhere\n", "uds_address"},
        {"[eth3]\nfree_running 0\n", "free_running"},
        {"[global]\nkernel_leap 1\n", "kernel_leap"},
        {"[eth4]\nnetwork_transport L2\n", "eth4"},
        {"network_transport L2\n", "before any section"},
        {"[global]\nnetwork_transport\n", "name value"},
        {"[global\n", "']'"},
    };
    for (const auto& c : cases) {
        Ptp4lConfig config = generated();
        try {
            mergeAdministratorConfig(config, c.text, "/etc/p.cfg");
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ConfigError& error) {
            std::string text = error.what();
            EXPECT_NE(text.find(c.named), std::string::npos) << text;
            EXPECT_EQ(text.rfind("ptp4lConfig /etc/p.cfg:", 0), 0u) << text;
        }
    }
}

TEST(Ptp4lConfigMerge, UnicastMasterTablesAreWrittenBeforeThePort) {
    Ptp4lConfig config = generated();
    mergeAdministratorConfig(
        config,
        "[global]\nunicast_master_table 1\n"
        "[unicast_master_table]\ntable_id 1\nlogQueryInterval 2\nUDPv4 10.0.0.1\nUDPv4 10.0.0.2\n"
        "[eth3]\nnetwork_transport UDPv4\n",
        "/etc/p.cfg");
    std::string text = ptpd::linuxptp::renderPtp4lConfig(config);
    size_t table = text.find(
        "[unicast_master_table]\ntable_id 1\nlogQueryInterval 2\nUDPv4 10.0.0.1\nUDPv4 10.0.0.2\n");
    size_t port = text.find("[eth3]\nnetwork_transport UDPv4\n");
    ASSERT_NE(table, std::string::npos) << text;
    ASSERT_NE(port, std::string::npos) << text;
    EXPECT_LT(table, port) << text;
    EXPECT_NE(text.find("\nunicast_master_table 1\n"), std::string::npos) << text;
}

TEST(Ptp4lConfigMerge, ManagementHeaderFollowsTheMergedConfiguration) {
    const struct {
        const char* text;
        uint8_t transportSpecific, domainNumber;
    } cases[] = {{"", 0, 0},
                 {"[global]\ntransportSpecific 0x1\n", 1, 0},
                 {"[global]\ndomainNumber 24\n", 0, 24},
                 {"[global]\ntransportSpecific 1\ndomainNumber 0x7f\n", 1, 127}};
    for (const auto& c : cases) {
        Ptp4lConfig config = generated();
        mergeAdministratorConfig(config, c.text, "/etc/p.cfg");
        ptpd::linuxptp::ManagementHeader header = ptpd::linuxptp::managementHeaderOf(config);
        EXPECT_EQ(header.transportSpecific, c.transportSpecific) << c.text;
        EXPECT_EQ(header.domainNumber, c.domainNumber) << c.text;
    }
    Ptp4lConfig config = generated();
    mergeAdministratorConfig(config, "[global]\ntransportSpecific 16\n", "/etc/p.cfg");
    EXPECT_THROW(ptpd::linuxptp::managementHeaderOf(config), ConfigError);
}

// The message of the ConfigError that merging path throws, or "" when it
// merges.
std::string refusalOf(const std::string& path) {
    Ptp4lConfig config = generated();
    try {
        mergeAdministratorConfigFile(config, path);
    } catch (const ConfigError& error) {
        return error.what();
    }
    return "";
}

// A file ptp4l's administrator meant is never taken as an empty one: each
// refusal names the file and why, and nothing blocks on a FIFO.
TEST(Ptp4lConfigMergeFile, RefusesWhatIsNotARegularFileOfAtMostOneMebibyte) {
    testsupport::TemporaryDirectory dir;
    auto cases = testsupport::hostileFiles(dir, fileio::maximumConfigurationBytes);
    ASSERT_FALSE(cases.empty());
    cases.push_back({"missing", dir.file("missing.cfg"), std::strerror(ENOENT)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusalOf(c.path), "cannot read ptp4lConfig " + c.path + ": " + c.reason);
    }
    EXPECT_EQ(refusalOf(dir.write("good.cfg", "[global]\nnetwork_transport L2\n")), "");
}

TEST(Ptp4lConfigMergeFile, AFileTheDaemonMayNotReadIsRefused) {
    const std::string unavailable = daemonfilestest::otherUserUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    testsupport::TemporaryDirectory dir;
    const std::string path =
        testsupport::fileOnlyRootReads(dir, "[global]\nnetwork_transport L2\n");
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(daemonfilestest::asOtherUser([&] {
        return refusalOf(path) == "cannot read ptp4lConfig " + path + ": " + std::strerror(EACCES);
    }));
    EXPECT_EQ(refusalOf(path), "");
}

// 60,000 distinct keys (about 1 MiB) merge in a time that grows with their
// number, not its square: the scan per key took 6.7 s here.
TEST(Ptp4lConfigMergeFile, ManyKeysMergeInLinearTime) {
    constexpr int keys = 60000;
    std::string text = "[global]\n";
    for (int i = 0; i < keys; ++i) text += "k" + std::to_string(i) + " " + std::to_string(i) + "\n";
    text += "k7 again\nlogSyncInterval -3\n";
    ASSERT_LE(text.size(), fileio::maximumConfigurationBytes);
    testsupport::TemporaryDirectory dir;
    const std::string path = dir.write("many.cfg", text);
    Ptp4lConfig config = generated();
    const size_t before = config.globalOptions.size();
    const auto start = std::chrono::steady_clock::now();
    mergeAdministratorConfigFile(config, path);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(config.globalOptions.size(), before + keys) << "a repeated name replaces its value";
    EXPECT_EQ(optionOr(config.globalOptions, "k59999", ""), "59999");
    EXPECT_EQ(optionOr(config.globalOptions, "k7", ""), "again");
    EXPECT_EQ(optionOr(config.globalOptions, "logSyncInterval", ""), "-3");
    ASSERT_FALSE(config.warnings.empty());
    EXPECT_NE(config.warnings.back().find("logSyncInterval -3"), std::string::npos)
        << config.warnings.back();
}

}  // namespace
