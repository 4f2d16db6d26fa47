// The configuration keys of a PTP time-reference instance: one row per key
// the plug-in accepts in an instance's JSON configuration and passes on the
// daemon's command line.  The plug-in's parameter schema and command-line
// builder, ptpd_wrapper's command-line parser and its linuxptp mapping, and
// their tests all read this table; adding a key is adding a row.
//
// Header only and constexpr throughout, so that the plug-in writes its
// schema text at compile time and ptpd_wrapper needs nothing of the
// plug-in's but this file.
#ifndef MARLET_SUPPORT_DAEMON_KEYS_DAEMON_KEYS_H
#define MARLET_SUPPORT_DAEMON_KEYS_DAEMON_KEYS_H

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

namespace daemonkeys {

// The one kind of JSON value a key accepts.  Numbers reach the command line
// as decimal integers, booleans as "1" or "0", strings unchanged.
enum class JsonType { string, number, boolean };

// What the command-line builder passes for a key the configuration lacks.
enum class DefaultRule {
    text,            // defaultText
    statusFilePath,  // statusFilePath() of the interface and the instance ID
    configFilePath,  // "ptp.conf" in the time-references directory
    none,            // nothing: the pair is on the command line only when given
};

// What ptpd_wrapper's linuxptp engine makes of a key.
enum class Ptp4lMapping {
    sameOption,        // the ptp4l option of the same name, within daemonRange
    interfaceSection,  // the name of the port's section
    bmcaOptions,       // masteronly: masterOnly 1, slaveonly: slaveOnly 1
    timeStamping,      // time_stamping: 1 hardware, 0 software
    clockIdentity,     // clockIdentity, unless the value is defaultText (unset)
    unhonoured,        // no option; a warning (ptp4lNote) when not 0
    daemonItself,      // no option: ptpd_wrapper itself reads it
};

struct IntegerRange {
    long low;
    long high;
};

struct DaemonKey {
    const char* name;
    JsonType type;
    DefaultRule defaultRule;
    const char* defaultText;  // DefaultRule::text only
    // Place in the parameter schema the host reads, from 1; 0: not shown.
    int schemaPosition;
    bool hiddenInSchema;
    IntegerRange schemaRange;          // numbers shown in the schema
    const char* const* schemaChoices;  // strings shown in the schema
    std::size_t schemaChoiceCount;
    // Numbers and booleans: the values the daemon's engines accept, which
    // may be wider than the schema's.
    IntegerRange daemonRange;
    Ptp4lMapping ptp4l;
    const char* ptp4lNote;  // Ptp4lMapping::unhonoured: why ptp4l cannot

    // The schema shows this key at position, with the range given.
    constexpr DaemonKey shown(int position, IntegerRange range) const {
        DaemonKey key = *this;
        key.schemaPosition = position;
        key.schemaRange = range;
        return key;
    }
    template <std::size_t N>
    constexpr DaemonKey shown(int position, const char* const (&choices)[N]) const {
        DaemonKey key = *this;
        key.schemaPosition = position;
        key.schemaChoices = choices;
        key.schemaChoiceCount = N;
        return key;
    }
    constexpr DaemonKey shown(int position) const {
        DaemonKey key = *this;
        key.schemaPosition = position;
        return key;
    }
    constexpr DaemonKey mappedAs(Ptp4lMapping mapping, const char* note = nullptr) const {
        DaemonKey key = *this;
        key.ptp4l = mapping;
        key.ptp4lNote = note;
        return key;
    }
};

// The four builders list the fields in the same two rows, so that they
// read as a table; clang-format would pack each differently.
// clang-format off
constexpr DaemonKey textKey(const char* name, const char* defaultText) {
    return {name, JsonType::string, DefaultRule::text, defaultText, 0, false, {0, 0},
            nullptr, 0, {0, 0}, Ptp4lMapping::daemonItself, nullptr};
}
constexpr DaemonKey fileKey(const char* name, DefaultRule rule) {
    return {name, JsonType::string, rule, nullptr, 0, false, {0, 0},
            nullptr, 0, {0, 0}, Ptp4lMapping::daemonItself, nullptr};
}
constexpr DaemonKey numberKey(const char* name, const char* defaultText, IntegerRange daemonRange) {
    return {name, JsonType::number, DefaultRule::text, defaultText, 0, false, {0, 0},
            nullptr, 0, daemonRange, Ptp4lMapping::sameOption, nullptr};
}
constexpr DaemonKey booleanKey(const char* name, const char* defaultText) {
    return {name, JsonType::boolean, DefaultRule::text, defaultText, 0, false, {0, 0},
            nullptr, 0, {0, 1}, Ptp4lMapping::daemonItself, nullptr};
}
// clang-format on

inline constexpr const char* bmcaModes[] = {"masterslave", "masteronly", "slaveonly"};

// In the order the builder appends the defaults of keys not given.
inline constexpr DaemonKey daemonKeys[] = {
    textKey("interface", "eth0").mappedAs(Ptp4lMapping::interfaceSection),
    numberKey("priority1", "128", {0, 255}).shown(1, {0, 248}),
    numberKey("priority2", "128", {0, 255}).shown(2, {0, 248}),
    textKey("bmcaMode", "masterslave").shown(6, bmcaModes).mappedAs(Ptp4lMapping::bmcaOptions),
    numberKey("hwTimestamping", "0", {0, 1}).mappedAs(Ptp4lMapping::timeStamping),
    fileKey("statusFile", DefaultRule::statusFilePath),
    fileKey("configFile", DefaultRule::configFilePath),
    // Intervals are powers of two seconds; the simulated engine takes the
    // whole range, ptp4l too.
    numberKey("logSyncInterval", "0", {-7, 7}).shown(4, {-7, 7}),
    numberKey("logAnnounceInterval", "1", {-7, 7}).shown(3, {-1, 7}),
    numberKey("announceReceiptTimeout", "6", {2, 255}).shown(5, {2, 255}),
    fileKey("configDumpFile", DefaultRule::none),
    booleanKey("enableBridging", "0")
        .shown(7)
        .mappedAs(Ptp4lMapping::unhonoured,
                  "ptp4l runs one port on one interface and bridges nothing"),
    textKey("localClockId", "FF:FF:FF:FF:FF:FF:FF:FF").mappedAs(Ptp4lMapping::clockIdentity),
    booleanKey("ptpTimescale", "0")
        .shown(8)
        .mappedAs(Ptp4lMapping::unhonoured,
                  "as a grandmaster ptp4l announces the time scale of its clock (arbitrary with "
                  "software stamps, PTP with hardware stamps); the host receives UTC either way"),
    // Honoured whatever ptp4l does: the host always receives UTC, so a
    // master's UTC offset is always applied (by ptp4l itself with software
    // stamps, by the engine with hardware stamps).
    booleanKey("applyUtcOffset", "0").shown(9),
};
inline constexpr std::size_t daemonKeyCount = std::size(daemonKeys);

// The two names before the configuration's pairs on every command line:
// the TR instance ID ("%lx") and the plug-in's instance number ("%d").
inline constexpr const char instanceIdName[] = "instID";
inline constexpr const char instanceNumberName[] = "rpcServerInst";
inline constexpr IntegerRange instanceNumberRange = {0, 2147483647};

// The key named name, or null.
constexpr const DaemonKey* findDaemonKey(std::string_view name) {
    for (const DaemonKey& key : daemonKeys) {
        if (name == key.name) return &key;
    }
    return nullptr;
}

// defaultText of a key with DefaultRule::text; the key must exist.
constexpr const char* defaultTextOf(std::string_view name) {
    const DaemonKey* key = findDaemonKey(name);
    return key != nullptr ? key->defaultText : nullptr;
}

// Where the daemon writes its status file when the configuration names none.
inline constexpr const char defaultStatusDirectory[] = "/var/run";

// "DIRECTORY/ptp-INTERFACE_INSTANCE.status" as snprintf writes it: the
// length it needs, with at most size - 1 bytes and a zero in buffer.
inline int formatStatusFilePath(char* buffer, std::size_t size, const char* directory,
                                const char* interface, const char* instance) {
    return std::snprintf(buffer, size, "%s/ptp-%s_%s.status", directory, interface, instance);
}

inline std::string statusFilePath(const std::string& directory, const std::string& interface,
                                  const std::string& instance) {
    const int length =
        formatStatusFilePath(nullptr, 0, directory.c_str(), interface.c_str(), instance.c_str());
    std::string path(static_cast<std::size_t>(length) + 1, '\0');
    formatStatusFilePath(path.data(), path.size(), directory.c_str(), interface.c_str(),
                         instance.c_str());
    path.pop_back();
    return path;
}

// The instance part of a status file's name: "eth0_1" of
// "/run/marlet/ptp-eth0_1.status", the name without ".status" (or the
// whole name) for a file the configuration names otherwise, "" for a path
// without a file name.  A host keeps an instance's status file from one
// restart to the next, so this names the instance across restarts, where
// the instance number (rpcServerInst) changes with every initialize.
inline std::string statusFileInstanceName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string prefix = "ptp-", suffix = ".status";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.erase(name.size() - suffix.size());
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            name.erase(0, prefix.size());
        }
    }
    return name;
}

}  // namespace daemonkeys

#endif
