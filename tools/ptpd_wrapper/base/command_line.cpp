// Reading the name/value pairs the plug-in builds for the daemon.
#include "tools/ptpd_wrapper/base/command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/daemon_keys/daemon_keys.h"

namespace ptpd {
namespace {

using daemonkeys::IntegerRange;

// What a name on the command line takes: text, an integer within range,
// or nothing (an unknown name).
struct Parameter {
    enum Kind { unknown, text, integer } kind;
    IntegerRange range;
};

Parameter parameterNamed(const std::string& name) {
    if (name == daemonkeys::instanceIdName) return {Parameter::text, {}};
    if (name == daemonkeys::instanceNumberName) {
        return {Parameter::integer, daemonkeys::instanceNumberRange};
    }
    const daemonkeys::DaemonKey* key = daemonkeys::findDaemonKey(name);
    if (key == nullptr) return {Parameter::unknown, {}};
    if (key->type == daemonkeys::JsonType::string) return {Parameter::text, {}};
    return {Parameter::integer, key->daemonRange};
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
    const Parameter parameter = parameterNamed(name);
    if (parameter.kind == Parameter::unknown) {
        *error = "unknown parameter '" + name + "'";
        return false;
    }
    if (parameter.kind == Parameter::text) return true;
    const IntegerRange& range = parameter.range;
    if (!isIntegerText(value)) {
        *error = "parameter '" + name + "' needs an integer, not '" + value + "'";
        return false;
    }
    if (!withinRange(value, range)) {
        *error = "parameter '" + name + "' is " + value + ", outside its range " +
                 std::to_string(range.low) + " to " + std::to_string(range.high);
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
    for (const char* required : {daemonkeys::instanceIdName, daemonkeys::instanceNumberName}) {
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

std::string keyValue(const CommandLine& commandLine, const char* key) {
    return valueOr(commandLine, key, daemonkeys::defaultTextOf(key));
}

std::string statusFileOf(const CommandLine& commandLine) {
    return valueOr(commandLine, "statusFile",
                   daemonkeys::statusFilePath(
                       daemonkeys::defaultStatusDirectory, keyValue(commandLine, "interface"),
                       valueOr(commandLine, daemonkeys::instanceIdName, "")));
}

namespace {

// ptp4l's management socket carries the key in a path of at most 107
// bytes, run directory included, so a long name is cut and told apart from
// the others it was cut like by a hash of the whole name.
constexpr size_t longestKey = 40;
constexpr size_t keptOfALongKey = 31;

std::string escapedFileNamePart(const std::string& name) {
    std::string part;
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '.' || c == '_') {
            part.push_back(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            part += escaped;
        }
    }
    return part;
}

// FNV-1a, 32 bits: stable from run to run and build to build.
uint32_t nameHash(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

}  // namespace

std::string instanceKey(const CommandLine& commandLine) {
    std::string name = daemonkeys::statusFileInstanceName(statusFileOf(commandLine));
    if (name.empty()) {
        name = keyValue(commandLine, "interface") + "_" +
               valueOr(commandLine, daemonkeys::instanceIdName, "");
    }
    std::string key = escapedFileNamePart(name);
    if (key.size() <= longestKey) return key;
    char hash[16];
    std::snprintf(hash, sizeof hash, ".%08x", static_cast<unsigned>(nameHash(name)));
    return key.substr(0, keptOfALongKey) + hash;
}

int intKeyValue(const CommandLine& commandLine, const char* key) {
    return intValueOr(commandLine, key,
                      static_cast<int>(std::strtol(daemonkeys::defaultTextOf(key), nullptr, 10)));
}

}  // namespace ptpd
