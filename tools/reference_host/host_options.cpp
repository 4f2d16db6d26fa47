// Parsing the reference host's options.  A configuration is given inline
// as JSON text, or as @file to read it from a file.
#include "tools/reference_host/host_options.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace refhost {

const char* const hostUsage =
    "usage: marlet-reference-host [--library PATH] [--duration SECONDS] [--status-dir DIR]\n"
    "                             [CONFIGURATION|@FILE]...\n"
    "Loads the plug-in, starts one instance per JSON configuration (two default\n"
    "instances when none is given), runs them for the duration or until SIGINT or\n"
    "SIGTERM, then stops and finalizes them.\n";

namespace {

bool readConfiguration(const std::string& argument, std::string* text, std::string* error) {
    if (argument.empty() || argument[0] != '@') {
        *text = argument;
        return true;
    }
    std::ifstream in(argument.substr(1));
    if (!in) {
        *error = "cannot read " + argument.substr(1);
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    *text = content.str();
    return true;
}

bool parseDuration(const std::string& text, double* seconds) {
    char* end = nullptr;
    *seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && *seconds >= 0.0;
}

}  // namespace

bool parseHostOptions(int argc, char** argv, HostOptions* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--library" && hasValue) {
            options->library = argv[++i];
        } else if (argument == "--status-dir" && hasValue) {
            options->statusDir = argv[++i];
        } else if (argument == "--duration" && hasValue) {
            if (!parseDuration(argv[++i], &options->durationSeconds)) {
                *error = std::string("bad duration ") + argv[i];
                return false;
            }
        } else if (argument.compare(0, 2, "--") == 0) {
            *error = "unknown or incomplete option " + argument;
            return false;
        } else {
            std::string text;
            if (!readConfiguration(argument, &text, error)) return false;
            options->configurations.push_back(text);
        }
    }
    return true;
}

std::vector<std::string> defaultConfigurations(const std::string& statusDir) {
    std::vector<std::string> configurations;
    const struct {
        const char* interface;
        int priority1;
    } instances[] = {{"eth0", 128}, {"eth1", 100}};
    for (const auto& instance : instances) {
        const std::string interface = instance.interface;
        configurations.push_back("{\"interface\": \"" + interface +
                                 "\", \"priority1\": " + std::to_string(instance.priority1) +
                                 ", \"logSyncInterval\": -1, \"logAnnounceInterval\": 0"
                                 ", \"statusFile\": \"" + statusDir + "/ptp-" + interface +
                                 ".status\"}");
    }
    return configurations;
}

}  // namespace refhost
