// Parsing the reference host's options.  A configuration is given inline
// as JSON text, or as @file to read it from a file.
#include "tools/reference_host/host_options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace refhost {

std::string hostUsage() {
    return "usage: marlet-reference-host [--library PATH] [--duration SECONDS] [--status-dir DIR]\n"
           "                             [CONFIGURATION|@FILE]...\n"
           "       marlet-reference-host --help | -h | --version\n"
           "Loads the plug-in, starts one instance per JSON configuration (two default\n"
           "instances when none is given), runs them for the duration (10 s by default,\n"
           "at most " + std::to_string(static_cast<long long>(maximumDurationSeconds)) +
           ") or until SIGINT, SIGTERM or SIGHUP, then stops and\n"
           "finalizes them.  An instance without a statusFile writes DIR/ptp-IF_N.status\n"
           "(IF its interface, N its number; DIR is the current directory by default).\n"
           "@FILE (at most " + std::to_string(maximumConfigurationBytes) +
           " bytes) is read relative to the current directory.\n"
           "Exit status: 0 when every instance ran without a failure report; 1 when a\n"
           "configuration was refused, an instance did not start or reported a failure;\n"
           "2 for a bad command line.\n";
}

namespace {

// Reads at most maximumConfigurationBytes; a longer file is refused.
bool readFile(const std::string& path, std::string* text, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    text->clear();
    char chunk[8192];
    bool ok = true;
    while (ok) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text->size() + static_cast<size_t>(n) > maximumConfigurationBytes) {
            *error = "configuration file " + path + " is larger than " +
                     std::to_string(maximumConfigurationBytes) + " bytes";
            ok = false;
        } else {
            text->append(chunk, static_cast<size_t>(n));
        }
    }
    close(fd);
    return ok;
}

bool readConfiguration(const std::string& argument, std::string* text, std::string* error) {
    if (argument.empty() || argument[0] != '@') {
        *text = argument;
        return true;
    }
    return readFile(argument.substr(1), text, error);
}

// strtod also takes "inf", "nan" and values whose milliseconds overflow a
// counter; only a finite number of seconds up to a year is a run time.
bool parseDuration(const std::string& text, double* seconds) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    const bool ok = !text.empty() && *end == '\0' && errno == 0 && std::isfinite(value) &&
                    value >= 0.0 && value <= maximumDurationSeconds;
    if (ok) *seconds = value;
    return ok;
}

// "--name" or "-x": no JSON text begins with a dash and a letter.
bool looksLikeOption(const std::string& argument) {
    return argument.size() >= 2 && argument[0] == '-' &&
           (argument[1] == '-' || std::isalpha(static_cast<unsigned char>(argument[1])));
}

}  // namespace

bool parseHostOptions(int argc, char** argv, HostOptions* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            options->helpRequested = true;
        } else if (argument == "--version") {
            options->versionRequested = true;
        } else if (argument == "--library" && hasValue) {
            options->library = argv[++i];
        } else if (argument == "--status-dir" && hasValue) {
            options->statusDir = argv[++i];
        } else if (argument == "--duration" && hasValue) {
            if (!parseDuration(argv[++i], &options->durationSeconds)) {
                *error = std::string("bad duration ") + argv[i] + " (a number of seconds from 0 to " +
                         std::to_string(static_cast<long long>(maximumDurationSeconds)) + ")";
                return false;
            }
        } else if (looksLikeOption(argument)) {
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

std::vector<std::string> defaultConfigurations() {
    std::vector<std::string> configurations;
    const struct {
        const char* interface;
        int priority1;
    } instances[] = {{"eth0", 128}, {"eth1", 100}};
    for (const auto& instance : instances) {
        configurations.push_back(std::string("{\"interface\": \"") + instance.interface +
                                 "\", \"priority1\": " + std::to_string(instance.priority1) +
                                 ", \"logSyncInterval\": -1, \"logAnnounceInterval\": 0}");
    }
    return configurations;
}

}  // namespace refhost
