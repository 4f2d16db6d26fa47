// The order of the preflight checks and how their findings become an exit
// status.
#include "tools/reference_host/preflight/preflight_check.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/daemon_keys/daemon_keys.h"
#include "tools/reference_host/instance_configuration.h"
#include "tools/reference_host/preflight/chrony_socket_check.h"
#include "tools/reference_host/preflight/clock_steering_check.h"
#include "tools/reference_host/preflight/interface_check.h"
#include "tools/reference_host/preflight/leap_file_check.h"
#include "tools/reference_host/preflight/ptp_port_check.h"
#include "tools/reference_host/schema_check.h"

namespace refhost::preflight {

namespace {

// hwTimestamping as the configuration gives it, else the key's default.
bool asksForHardwareStamps(const std::string& configuration) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(configuration.c_str()),
                                                         cJSON_Delete);
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(root.get(), "hwTimestamping");
    if (cJSON_IsNumber(value)) return value->valueint == 1;
    return std::atoi(daemonkeys::defaultTextOf("hwTimestamping")) == 1;
}

}  // namespace

bool checkConfigurations(const std::vector<std::string>& configurations, const std::string& schema,
                         std::string* problem) {
    int number = 0;
    for (const std::string& configuration : configurations) {
        ++number;
        std::string reason;
        if (!checkConfiguration(schema, configuration, &reason)) {
            *problem = "configuration " + std::to_string(number) + " refused: " + reason;
            return false;
        }
    }
    return true;
}

std::vector<Finding> checkMachine(const HostOptions& options, std::time_t now) {
    std::vector<Finding> findings;
    int number = 0;
    for (const std::string& configuration : options.configurations) {
        const std::string interface = interfaceOf(configuration);
        const std::string scope = "#" + std::to_string(++number) + " " + interface;
        findings.push_back(checkInterfaceUp(scope, interface));
        findings.push_back(
            checkTimeStamping(scope, interface, asksForHardwareStamps(configuration)));
    }
    findings.push_back(checkPtpPorts());
    findings.push_back(checkClockSteering());
    findings.push_back(checkChronySocket(
        options.chronySocket, options.unitUser.empty() ? defaultUnitUser : options.unitUser));
    findings.push_back(checkLeapFile(options.leapSecondsFile, now));
    return findings;
}

int reportFindings(const std::vector<Finding>& findings, bool json, std::FILE* out) {
    const std::string text = json ? renderJson(findings) : renderText(findings);
    std::fputs(text.c_str(), out);
    return overallVerdict(findings) == Verdict::fail ? checkFailed : checkPassed;
}

}  // namespace refhost::preflight
