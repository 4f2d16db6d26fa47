// Reading the name/value pairs the plug-in builds for the daemon.
#include "tools/ptpd_wrapper/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <set>

namespace ptpd {
namespace {

const std::set<std::string>& textNames() {
    static const std::set<std::string> names = {"instID",     "interface",  "bmcaMode",
                                                "statusFile", "configFile", "configDumpFile",
                                                "localClockId"};
    return names;
}

const std::set<std::string>& integerNames() {
    static const std::set<std::string> names = {
        "rpcServerInst",       "priority1",           "priority2",
        "hwTimestamping",      "logSyncInterval",     "logAnnounceInterval",
        "announceReceiptTimeout", "enableBridging",   "ptpTimescale",
        "applyUtcOffset"};
    return names;
}

bool parseInteger(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool checkPair(const std::string& name, const std::string& value, std::string* error) {
    if (textNames().count(name) != 0) return true;
    if (integerNames().count(name) == 0) {
        *error = "unknown parameter '" + name + "'";
        return false;
    }
    long number = 0;
    if (!parseInteger(value, &number)) {
        *error = "parameter '" + name + "' needs an integer, not '" + value + "'";
        return false;
    }
    return true;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine* commandLine, std::string* error) {
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            *error = "parameter '" + name + "' has no value";
            return false;
        }
        const std::string value = argv[i + 1];
        if (!checkPair(name, value, error)) return false;
        (*commandLine)[name] = value;
    }
    for (const char* required : {"instID", "rpcServerInst"}) {
        if (commandLine->count(required) == 0) {
            *error = std::string("parameter '") + required + "' is missing";
            return false;
        }
    }
    return true;
}

std::string valueOr(const CommandLine& commandLine, const std::string& name,
                    const std::string& fallback) {
    auto found = commandLine.find(name);
    return found == commandLine.end() ? fallback : found->second;
}

int intValueOr(const CommandLine& commandLine, const std::string& name, int fallback) {
    long number = 0;
    auto found = commandLine.find(name);
    if (found == commandLine.end() || !parseInteger(found->second, &number)) return fallback;
    return static_cast<int>(number);
}

}  // namespace ptpd
