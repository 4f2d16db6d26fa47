// Mapping of the daemon's command-line keys onto ptp4l options.
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ptpd::linuxptp {

namespace {

const char* const unsetClockId = "FF:FF:FF:FF:FF:FF:FF:FF";

const char* const engineOptions[] = {"free_running", "uds_address"};
const char* const mappedOptions[] = {
    "priority1",       "priority2",           "masterOnly",
    "slaveOnly",       "time_stamping",       "logSyncInterval",
    "logAnnounceInterval", "announceReceiptTimeout", "clockIdentity"};

template <size_t N>
bool contains(const char* const (&names)[N], const std::string& name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string valueOf(const CommandLine& commandLine, const std::string& key,
                    const std::string& fallback) {
    auto found = commandLine.find(key);
    return found == commandLine.end() ? fallback : found->second;
}

long integerValue(const CommandLine& commandLine, const std::string& key,
                  const std::string& fallback, long low, long high) {
    std::string text = valueOf(commandLine, key, fallback);
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high) {
        throw ConfigError("command-line key " + key + " has the value \"" + text +
                          "\"; ptp4l accepts an integer from " + std::to_string(low) + " to " +
                          std::to_string(high));
    }
    return value;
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

void addBmcaMode(Ptp4lConfig& config, const std::string& mode) {
    if (mode == "masterslave") return;
    if (mode == "masteronly") {
        setOption(config, "masterOnly", "1");
    } else if (mode == "slaveonly") {
        setOption(config, "slaveOnly", "1");
    } else {
        throw ConfigError("command-line key bmcaMode has the value \"" + mode +
                          "\"; expected masterslave, masteronly or slaveonly");
    }
}

void addTimestamping(Ptp4lConfig& config, long hwTimestamping) {
    setOption(config, "time_stamping", hwTimestamping == 1 ? "hardware" : "software");
}

void addUnhonouredFlags(Ptp4lConfig& config, const CommandLine& commandLine) {
    // applyUtcOffset 1 needs no warning: the host always receives UTC, so
    // a master's UTC offset is always applied (by ptp4l itself with
    // software stamps, by the engine with hardware stamps).
    static const std::pair<const char*, const char*> flags[] = {
        {"enableBridging", "ptp4l runs one port on one interface and bridges nothing"},
        {"ptpTimescale",
         "as a grandmaster ptp4l announces the time scale of its clock (arbitrary with software "
         "stamps, PTP with hardware stamps); the host receives UTC either way"}};
    for (const auto& [key, reason] : flags) {
        if (valueOf(commandLine, key, "0") != "0") {
            config.warnings.push_back(std::string("command-line key ") + key +
                                      " is not honoured: " + reason);
        }
    }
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
bool isMappedOption(const std::string& name) { return contains(mappedOptions, name); }

void setOption(Ptp4lOptions& options, const std::string& name, const std::string& value) {
    for (auto& option : options) {
        if (option.first == name) {
            option.second = value;
            return;
        }
    }
    options.emplace_back(name, value);
}

std::string optionOr(const Ptp4lOptions& options, const std::string& name, const std::string& fallback) {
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
    config.interface = valueOf(commandLine, "interface", "eth0");
    checkInterfaceName(config.interface);

    setOption(config, "free_running", "1");
    setOption(config, "uds_address", udsAddress);
    setOption(config, "priority1",
              std::to_string(integerValue(commandLine, "priority1", "128", 0, 255)));
    setOption(config, "priority2",
              std::to_string(integerValue(commandLine, "priority2", "128", 0, 255)));
    addBmcaMode(config, valueOf(commandLine, "bmcaMode", "masterslave"));
    addTimestamping(config, integerValue(commandLine, "hwTimestamping", "0", 0, 1));
    setOption(config, "logSyncInterval",
              std::to_string(integerValue(commandLine, "logSyncInterval", "0", -7, 7)));
    setOption(config, "logAnnounceInterval",
              std::to_string(integerValue(commandLine, "logAnnounceInterval", "1", -7, 7)));
    setOption(config, "announceReceiptTimeout",
              std::to_string(integerValue(commandLine, "announceReceiptTimeout", "6", 2, 255)));
    std::string clockId = valueOf(commandLine, "localClockId", unsetClockId);
    if (clockId != unsetClockId) setOption(config, "clockIdentity", ptp4lClockIdentity(clockId));
    addUnhonouredFlags(config, commandLine);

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
