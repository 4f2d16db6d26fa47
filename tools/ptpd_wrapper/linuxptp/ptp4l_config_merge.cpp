// Reading a linuxptp configuration file and merging it into ours.
#include "tools/ptpd_wrapper/linuxptp/ptp4l_config_merge.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <unordered_map>

#include "support/read_file/read_file.h"
#include "tools/ptpd_wrapper/base/trimmed_text.h"

namespace ptpd::linuxptp {

namespace {

// The options of one section with an index by name, so that setting or
// finding one costs the same however many the file holds: a merge stays
// linear in the number of lines.
class IndexedOptions {
public:
    explicit IndexedOptions(Ptp4lOptions& options) : options_(options) {
        for (size_t i = 0; i < options_.size(); ++i) index_.emplace(options_[i].first, i);
    }

    void set(const std::string& name, const std::string& value) {
        auto [where, added] = index_.emplace(name, options_.size());
        if (added) {
            options_.emplace_back(name, value);
        } else {
            options_[where->second].second = value;
        }
    }

    std::string valueOr(const std::string& name, const std::string& fallback) const {
        auto where = index_.find(name);
        return where == index_.end() ? fallback : options_[where->second].second;
    }

private:
    Ptp4lOptions& options_;
    std::unordered_map<std::string, size_t> index_;
};

class Merger {
public:
    Merger(Ptp4lConfig& config, std::string fileName)
        : config_(config),
          fileName_(std::move(fileName)),
          global_(config.globalOptions),
          port_(config.portOptions) {}

    void line(int number, const std::string& raw) {
        number_ = number;
        std::string content = trimmed(raw);
        if (content.empty() || content[0] == '#') return;
        if (content.front() == '[') {
            section(content);
        } else {
            option(content);
        }
    }

private:
    enum class Section { none, global, port, unicastTable };

    [[noreturn]] void fail(const std::string& problem) const {
        throw ConfigError("ptp4lConfig " + fileName_ + ":" + std::to_string(number_) + ": " +
                          problem);
    }

    void section(const std::string& content) {
        if (content.back() != ']') fail("section header \"" + content + "\" lacks its ']'");
        std::string name = trimmed(content.substr(1, content.size() - 2));
        if (name == "global") {
            section_ = Section::global;
        } else if (name == "unicast_master_table") {
            section_ = Section::unicastTable;
            config_.unicastMasterTables.emplace_back();
        } else if (name == config_.interface) {
            section_ = Section::port;
        } else {
            fail("section [" + name + "] is not the instance's interface " + config_.interface +
                 "; the instance's ptp4l runs that one port only");
        }
    }

    void option(const std::string& content) {
        size_t split = content.find_first_of(" \t");
        std::string name = content.substr(0, split);
        std::string value = split == std::string::npos ? "" : trimmed(content.substr(split));
        if (value.empty()) fail("\"" + content + "\" is not of the form \"name value\"");
        switch (section_) {
        case Section::none:
            fail("option " + name + " comes before any section");
        case Section::unicastTable:
            config_.unicastMasterTables.back().emplace_back(name, value);
            return;
        case Section::global:
            set(global_, name, value, "[global]");
            return;
        case Section::port:
            set(port_, name, value, "[" + config_.interface + "]");
            return;
        }
    }

    void set(IndexedOptions& options, const std::string& name, const std::string& value,
             const std::string& where) {
        if (isEngineOption(name)) {
            fail(name +
                 " cannot be set here: ptpd_wrapper sets it so that ptp4l never steers the clock "
                 "and answers the engine");
        }
        if (isMappedOption(name)) {
            std::string mapped = global_.valueOr(name, "(ptp4l's default)");
            if (mapped != value) {
                config_.warnings.push_back("ptp4lConfig " + fileName_ + " sets " + name + " " +
                                           value + " in " + where + ", overriding " + mapped +
                                           " from the command line");
            }
        }
        options.set(name, value);
    }

    Ptp4lConfig& config_;
    std::string fileName_;
    IndexedOptions global_;
    IndexedOptions port_;
    int number_ = 0;
    Section section_ = Section::none;
};

uint8_t headerField(const Ptp4lConfig& config, const std::string& name, long highest) {
    std::string text = optionOr(config.globalOptions, name, "0");
    errno = 0;
    char* end = nullptr;
    // linuxptp reads integers in any C notation ("0x1" for gPTP).
    long value = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || value < 0 || value > highest) {
        throw ConfigError("ptp4l option " + name + " \"" + text +
                          "\" is not an integer from 0 to " + std::to_string(highest));
    }
    return static_cast<uint8_t>(value);
}

}  // namespace

void mergeAdministratorConfig(Ptp4lConfig& config, const std::string& text,
                              const std::string& fileName) {
    Merger merger(config, fileName);
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) merger.line(number, line);
}

void mergeAdministratorConfigFile(Ptp4lConfig& config, const std::string& path) {
    std::string text;
    std::string reason;
    if (!fileio::readRegularFile(path, fileio::maximumConfigurationBytes, text, reason)) {
        throw ConfigError("cannot read ptp4lConfig " + path + ": " + reason);
    }
    mergeAdministratorConfig(config, text, path);
}

ManagementHeader managementHeaderOf(const Ptp4lConfig& config) {
    ManagementHeader fields;
    fields.transportSpecific = headerField(config, "transportSpecific", 15);
    fields.domainNumber = headerField(config, "domainNumber", 255);
    return fields;
}

}  // namespace ptpd::linuxptp
