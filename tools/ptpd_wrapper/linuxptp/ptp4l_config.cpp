// Mapping of the daemon's command-line keys onto ptp4l options.
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "support/daemon_keys/daemon_keys.h"

namespace ptpd::linuxptp {

namespace {

using daemonkeys::DaemonKey;
using daemonkeys::Ptp4lMapping;

const char* const engineOptions[] = {"free_running", "kernel_leap", "uds_address",
                                     "slave_event_monitor"};
// The options of the keys whose mapping is not to an option of their own name.
const char* const masterOnlyOption = "masterOnly";
const char* const slaveOnlyOption = "slaveOnly";
const char* const timeStampingOption = "time_stamping";
const char* const clockIdentityOption = "clockIdentity";

template <size_t N>
bool contains(const char* const (&names)[N], const std::string& name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The key's value, or its default when the command line lacks it.
std::string valueOf(const CommandLine& commandLine, const DaemonKey& key) {
    auto found = commandLine.find(key.name);
    return found == commandLine.end() ? key.defaultText : found->second;
}

long integerValue(const CommandLine& commandLine, const DaemonKey& key) {
    std::string text = valueOf(commandLine, key);
    const long low = key.daemonRange.low;
    const long high = key.daemonRange.high;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high) {
        throw ConfigError("command-line key " + std::string(key.name) + " has the value \"" + text +
                          "\"; ptp4l accepts an integer from " + std::to_string(low) + " to " +
                          std::to_string(high));
    }
    return value;
}

// "a, b or c" of the key's allowed values.
std::string choicesOf(const DaemonKey& key) {
    std::string text;
    for (size_t i = 0; i < key.schemaChoiceCount; ++i) {
        if (i > 0) text += i + 1 < key.schemaChoiceCount ? ", " : " or ";
        text += key.schemaChoices[i];
    }
    return text;
}

void checkInterfaceName(const std::string& name) {
    bool usable = !name.empty() && name.size() < 16 &&
                  std::all_of(name.begin(), name.end(), [](unsigned char c) {
                      return std::isgraph(c) && c != '[' && c != ']' && c != '/';
                  });
    if (!usable) {
        throw ConfigError("command-line key interface has the value \"" + name +
                          "\", which is not a network interface name");
    }
}

// The daemon's ptp4lOption lines may replace neither kind.
bool isReserved(const std::string& name) { return isEngineOption(name) || isMappedOption(name); }

bool isOptionName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.';
    });
}

void setOption(Ptp4lConfig& config, const std::string& name, const std::string& value) {
    linuxptp::setOption(config.globalOptions, name, value);
}

void addBmcaMode(Ptp4lConfig& config, const DaemonKey& key, const std::string& mode) {
    if (mode == "masterslave") return;
    if (mode == "masteronly") {
        setOption(config, masterOnlyOption, "1");
    } else if (mode == "slaveonly") {
        setOption(config, slaveOnlyOption, "1");
    } else {
        throw ConfigError("command-line key " + std::string(key.name) + " has the value \"" + mode +
                          "\"; expected " + choicesOf(key));
    }
}

void addTimestamping(Ptp4lConfig& config, long hwTimestamping) {
    setOption(config, timeStampingOption, hwTimestamping == 1 ? "hardware" : "software");
}

void addUnhonoured(Ptp4lConfig& config, const DaemonKey& key, const std::string& value) {
    if (value == "0") return;
    config.warnings.push_back("command-line key " + std::string(key.name) +
                              " is not honoured: " + key.ptp4lNote);
}

// One key as its mapping makes it; throws ConfigError for a value ptp4l
// cannot take.
void addKey(Ptp4lConfig& config, const CommandLine& commandLine, const DaemonKey& key) {
    switch (key.ptp4l) {
    case Ptp4lMapping::sameOption:
        setOption(config, key.name, std::to_string(integerValue(commandLine, key)));
        break;
    case Ptp4lMapping::interfaceSection:
        config.interface = valueOf(commandLine, key);
        checkInterfaceName(config.interface);
        break;
    case Ptp4lMapping::bmcaOptions:
        addBmcaMode(config, key, valueOf(commandLine, key));
        break;
    case Ptp4lMapping::timeStamping:
        addTimestamping(config, integerValue(commandLine, key));
        break;
    case Ptp4lMapping::clockIdentity: {
        const std::string clockId = valueOf(commandLine, key);
        if (clockId != key.defaultText) {
            setOption(config, clockIdentityOption, ptp4lClockIdentity(clockId));
        }
        break;
    }
    case Ptp4lMapping::unhonoured:
        addUnhonoured(config, key, valueOf(commandLine, key));
        break;
    case Ptp4lMapping::daemonItself:
        break;
    }
}

// The ptp4l options a key's mapping sets.
std::vector<std::string> optionsMappedFrom(const DaemonKey& key) {
    switch (key.ptp4l) {
    case Ptp4lMapping::sameOption:
        return {key.name};
    case Ptp4lMapping::bmcaOptions:
        return {masterOnlyOption, slaveOnlyOption};
    case Ptp4lMapping::timeStamping:
        return {timeStampingOption};
    case Ptp4lMapping::clockIdentity:
        return {clockIdentityOption};
    case Ptp4lMapping::interfaceSection:
    case Ptp4lMapping::unhonoured:
    case Ptp4lMapping::daemonItself:
        break;
    }
    return {};
}

void addExtraOption(Ptp4lConfig& config, const std::string& line) {
    size_t split = line.find_first_of(" \t");
    std::string name = line.substr(0, split);
    size_t valueStart = split == std::string::npos ? split : line.find_first_not_of(" \t", split);
    std::string value = valueStart == std::string::npos ? "" : line.substr(valueStart);
    if (!isOptionName(name) || value.empty() || value.find('\n') != std::string::npos) {
        throw ConfigError("ptp4l option \"" + line + "\" is not of the form \"name value\"");
    }
    if (isReserved(name)) {
        throw ConfigError("ptp4l option " + name +
                          " cannot be given in the daemon configuration: ptpd_wrapper sets it");
    }
    setOption(config, name, value);
}

}  // namespace

bool isEngineOption(const std::string& name) { return contains(engineOptions, name); }
bool isMappedOption(const std::string& name) {
    for (const DaemonKey& key : daemonkeys::daemonKeys) {
        const std::vector<std::string> options = optionsMappedFrom(key);
        if (std::find(options.begin(), options.end(), name) != options.end()) return true;
    }
    return false;
}

void setOption(Ptp4lOptions& options, const std::string& name, const std::string& value) {
    for (auto& option : options) {
        if (option.first == name) {
            option.second = value;
            return;
        }
    }
    options.emplace_back(name, value);
}

std::string optionOr(const Ptp4lOptions& options, const std::string& name,
                     const std::string& fallback) {
    for (const auto& [option, value] : options) {
        if (option == name) return value;
    }
    return fallback;
}

std::string ptp4lClockIdentity(const std::string& localClockId) {
    std::string hex;
    bool wellFormed = localClockId.size() == 23;
    for (size_t i = 0; wellFormed && i < localClockId.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(localClockId[i]);
        if (i % 3 == 2) {
            wellFormed = c == ':';
        } else {
            wellFormed = std::isxdigit(c) != 0;
            hex.push_back(static_cast<char>(std::tolower(c)));
        }
    }
    if (!wellFormed) {
        throw ConfigError("command-line key localClockId has the value \"" + localClockId +
                          "\"; expected eight hex bytes separated by colons");
    }
    return hex.substr(0, 6) + "." + hex.substr(6, 4) + "." + hex.substr(10, 6);
}

Ptp4lConfig buildPtp4lConfig(const CommandLine& commandLine,
                             const std::vector<std::string>& extraOptions,
                             const std::string& udsAddress) {
    Ptp4lConfig config;
    setOption(config, "free_running", "1");
    // ptp4l would otherwise arm an announced leap second on the system
    // clock (STA_INS/STA_DEL), free running or not: the clock is the host's.
    setOption(config, "kernel_leap", "0");
    setOption(config, "uds_address", udsAddress);
    for (const DaemonKey& key : daemonkeys::daemonKeys) addKey(config, commandLine, key);

    // ptp4l's messages go to the daemon's standard output, state changes
    // only; the daemon's configuration may choose otherwise.
    setOption(config, "use_syslog", "0");
    setOption(config, "verbose", "1");
    setOption(config, "logging_level", "5");
    for (const std::string& line : extraOptions) addExtraOption(config, line);
    return config;
}

std::string renderPtp4lConfig(const Ptp4lConfig& config) {
    std::string text = "# Generated by ptpd_wrapper; rewritten at every start.\n[global]\n";
    for (const auto& [name, value] : config.globalOptions) text += name + " " + value + "\n";
    for (const Ptp4lOptions& table : config.unicastMasterTables) {
        text += "[unicast_master_table]\n";
        for (const auto& [name, value] : table) text += name + " " + value + "\n";
    }
    text += "[" + config.interface + "]\n";
    for (const auto& [name, value] : config.portOptions) text += name + " " + value + "\n";
    return text;
}

}  // namespace ptpd::linuxptp
