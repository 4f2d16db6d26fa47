// Reading the daemon's key/value configuration file.
#include "tools/ptpd_wrapper/base/daemon_config.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

#include "support/read_file/read_file.h"
#include "tools/ptpd_wrapper/base/trimmed_text.h"

namespace ptpd {

namespace {

// Reads whole seconds from lowest to highest into target; returns an empty
// text or what is wrong.
std::string applySeconds(const std::string& key, const std::string& value, long lowest,
                         long highest, std::chrono::seconds& target) {
    // Where strtol stopped; for "30s" this points at the 's', so the whole text counts as a number
    // only when it ends on the terminator.
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a leftover value would otherwise
    // reject a good number.
    errno = 0;
    const long seconds = std::strtol(value.c_str(), &end, 10);
    // strtol itself would accept leading blanks and a sign, so the first character has to be a
    // digit: "+5" and "-1" fail here whatever the range.
    if (value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0 || seconds < lowest ||
        seconds > highest) {
        return key + " \"" + value + "\" is not a whole number of seconds from " +
               std::to_string(lowest) + " to " + std::to_string(highest);
    }
    target = std::chrono::seconds(seconds);
    return "";
}

// Applies one key/value; returns an empty text or what is wrong.
std::string applySetting(const std::string& key, const std::string& value, DaemonConfig& config) {
    // Checked before the keys are told apart, so the branches below can look at value[0] as a real
    // character.
    if (value.empty()) return "key " + key + " has no value";
    if (key == "engine") {
        if (value == "linuxptp") {
            config.engine = EngineKind::linuxptp;
        } else if (value == "simulated") {
            config.engine = EngineKind::simulated;
        } else {
            return "engine \"" + value + "\" is unknown (expected linuxptp or simulated)";
        }
    } else if (key == "ptp4l") {
        config.ptp4lPath = value;
    } else if (key == "runDirectory") {
        if (value[0] != '/') return "runDirectory \"" + value + "\" is not an absolute path";
        config.runDirectory = value;
    } else if (key == "ptp4lOption") {
        config.ptp4lOptions.push_back(value);
    } else if (key == "ptp4lConfig") {
        config.ptp4lConfigFile = value;
    } else if (key == "hostUnreachableLimit") {
        // Zero is refused here, while holdoverSeconds below accepts it.
        return applySeconds(key, value, 1, 3600, config.hostUnreachableLimit);
    } else if (key == "holdoverSeconds") {
        return applySeconds(key, value, 0, 86400, config.holdoverSeconds);
    } else {
        return "unknown key \"" + key + "\"";
    }
    return "";
}

// The file's text, or false with error set: it must be a regular file of
// at most fileio::maximumConfigurationBytes.
bool readConfigText(const std::string& path, std::string& text, std::string& error) {
    std::string reason;
    if (fileio::readRegularFile(path, fileio::maximumConfigurationBytes, text, reason)) return true;
    error = "cannot read the daemon configuration " + path + ": " + reason;
    return false;
}

}  // namespace

bool readDaemonConfig(const std::string& path, DaemonConfig& config, std::string& error) {
    std::string text;
    if (!readConfigText(path, text, error)) return false;
    std::istringstream file(text);
    // Filled instead of config, so that a bad line halfway leaves the caller's settings alone.
    // Keys the file does not give take the defaults of DaemonConfig, not what config held before.
    DaemonConfig read;
    std::set<std::string> seen;
    std::string line;
    // Counts skipped lines too, so the number in an error matches the line in the file.
    for (int number = 1; std::getline(file, line); ++number) {
        std::string content = trimmed(line);
        // Only a whole line can be a comment: "engine = simulated # test" has the value "simulated
        // # test" and is refused.
        if (content.empty() || content[0] == '#') continue;
        // The first '=' splits the line; later ones belong to the value, so "ptp4lConfig =
        // /etc/a=b" names /etc/a=b.
        size_t equals = content.find('=');
        std::string problem;
        if (equals == std::string::npos) {
            problem = "expected \"key = value\"";
        } else {
            std::string key = trimmed(content.substr(0, equals));
            // insert reports false in second when the key was already there. ptp4lOption skips the
            // check because its values are collected in a list.
            if (key != "ptp4lOption" && !seen.insert(key).second) {
                problem = "key " + key + " is given twice";
            } else {
                problem = applySetting(key, trimmed(content.substr(equals + 1)), read);
            }
        }
        if (!problem.empty()) {
            error = path + ":" + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    config = read;
    return true;
}

// The names are the spellings applySetting accepts for the engine key; keep the two in step.
const char* engineName(EngineKind engine) {
    return engine == EngineKind::linuxptp ? "linuxptp" : "simulated";
}

}  // namespace ptpd
