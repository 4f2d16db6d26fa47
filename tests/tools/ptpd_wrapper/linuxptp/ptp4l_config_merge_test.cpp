// The administrator's linuxptp configuration merged under the generated
// one: what it may override (with a warning), what stays the engine's, and
// the header fields the engine's management messages take from it.
#include <gtest/gtest.h>

#include <string>

#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config_merge.h"

namespace {

using ptpd::linuxptp::ConfigError;
using ptpd::linuxptp::mergeAdministratorConfig;
using ptpd::linuxptp::optionOr;
using ptpd::linuxptp::Ptp4lConfig;

Ptp4lConfig generated() {
    ptpd::CommandLine commandLine = {{"interface", "eth3"}, {"logSyncInterval", "0"}, {"priority1", "128"}};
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
        {"a new global option", "[global]\nnetwork_transport L2\n", "global", "network_transport", "L2", 0},
        {"a mapped option overridden", "[global]\nlogSyncInterval -4\n", "global", "logSyncInterval", "-4", 1},
        {"a mapped option at the same value", "[global]\npriority1 128\n", "global", "priority1", "128", 0},
        {"hex and tabs kept", "# gPTP\n[global]\ntransportSpecific\t0x1\n", "global", "transportSpecific", "0x1", 0},
        {"the interface's section", "[eth3]\nunicast_master_table 1\n", "port", "unicast_master_table", "1", 0},
        {"a mapped port option", "[ eth3 ]\n  logAnnounceInterval  -3  \n", "port", "logAnnounceInterval", "-3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptp4lConfig config = generated();
        size_t before = config.warnings.size();
        mergeAdministratorConfig(config, c.text, "/etc/p.cfg");
        const auto& options = std::string(c.section) == "global" ? config.globalOptions : config.portOptions;
        EXPECT_EQ(optionOr(options, c.option, "(absent)"), c.value);
        ASSERT_EQ(config.warnings.size() - before, c.warnings);
        if (c.warnings) {
            EXPECT_NE(config.warnings.back().find(c.option), std::string::npos) << config.warnings.back();
            EXPECT_NE(config.warnings.back().find("/etc/p.cfg"), std::string::npos) << config.warnings.back();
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
    mergeAdministratorConfig(config,
                             "[global]\nunicast_master_table 1\n"
                             "[unicast_master_table]\ntable_id 1\nlogQueryInterval 2\nUDPv4 10.0.0.1\nUDPv4 10.0.0.2\n"
                             "[eth3]\nnetwork_transport UDPv4\n",
                             "/etc/p.cfg");
    std::string text = ptpd::linuxptp::renderPtp4lConfig(config);
    size_t table = text.find("[unicast_master_table]\ntable_id 1\nlogQueryInterval 2\nUDPv4 10.0.0.1\nUDPv4 10.0.0.2\n");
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

}  // namespace
