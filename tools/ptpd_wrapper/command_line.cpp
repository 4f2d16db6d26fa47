// Reading the name/value pairs the plug-in builds for the daemon.
#include "tools/ptpd_wrapper/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

namespace ptpd {
namespace {

const std::set<std::string>& textNames() {
    static const std::set<std::string> names = {"instID",     "interface",  "bmcaMode",
                                                "statusFile", "configFile", "configDumpFile",
                                                "localClockId"};
    return names;
}

struct IntegerRange {
    long low;
    long high;
};

// The one table of integer parameters; command_line.h lists it for readers.
const std::map<std::string, IntegerRange>& integerRanges() {
    static const std::map<std::string, IntegerRange> ranges = {
        {"rpcServerInst", {0, 2147483647}},
        {"priority1", {0, 255}},
        {"priority2", {0, 255}},
        {"hwTimestamping", {0, 1}},
        {"logSyncInterval", {-7, 7}},
        {"logAnnounceInterval", {-7, 7}},
        {"announceReceiptTimeout", {2, 255}},
        {"enableBridging", {0, 1}},
        {"ptpTimescale", {0, 1}},
        {"applyUtcOffset", {0, 1}},
    };
    return ranges;
}

// Decimal digits with an optional sign, nothing else.
bool isIntegerText(const std::string& text) {
    const size_t first = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (first == text.size()) return false;
    for (size_t i = first; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// True when the text is an integer within the range; a value too large for
// a long is outside every range.
bool withinRange(const std::string& text, const IntegerRange& range) {
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return errno == 0 && value >= range.low && value <= range.high;
}

bool checkPair(const std::string& name, const std::string& value, std::string* error) {
    if (textNames().count(name) != 0) return true;
    const auto range = integerRanges().find(name);
    if (range == integerRanges().end()) {
        *error = "unknown parameter '" + name + "'";
        return false;
    }
    if (!isIntegerText(value)) {
        *error = "parameter '" + name + "' needs an integer, not '" + value + "'";
        return false;
    }
    if (!withinRange(value, range->second)) {
        *error = "parameter '" + name + "' is " + value + ", outside its range " +
                 std::to_string(range->second.low) + " to " + std::to_string(range->second.high);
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
    auto found = commandLine.find(name);
    if (found == commandLine.end() || !isIntegerText(found->second)) return fallback;
    return static_cast<int>(std::strtol(found->second.c_str(), nullptr, 10));
}

}  // namespace ptpd
