// Parsing the reference host's options.  A configuration is given inline
// as JSON text, or as @file to read it from a file.
#include "tools/reference_host/host_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "support/read_file/read_file.h"
#include "tools/reference_host/host_config.h"

namespace refhost {

std::string hostUsage() {
    return "usage: marlet-reference-host [--config FILE] [--library PATH] [--duration SECONDS]\n"
           "                             [--status-dir DIR] [--chrony-socket PATH] [--no-restart]\n"
           "                             [--metrics-address HOST:PORT] [--record FILE]\n"
           "                             [--allow-simulated-time] [--leap-seconds-file PATH]\n"
           "                             [CONFIGURATION|@FILE]...\n"
           "       marlet-reference-host --check [--json] [--leap-seconds-file PATH] [--unit-user "
           "USER]\n"
           "                             [--config FILE] [options] [CONFIGURATION|@FILE]...\n"
           "       marlet-reference-host --help | -h | --version\n"
           "Loads the plug-in, starts one instance per JSON configuration (two default\n"
           "instances when none is given), runs them for the duration (10 s by default,\n"
           "at most " +
           std::to_string(static_cast<long long>(maximumDurationSeconds)) +
           ") or until SIGINT, SIGTERM or SIGHUP, then stops and\n"
           "finalizes them.  An instance without a statusFile writes DIR/ptp-IF_N.status\n"
           "(IF its interface, N its number; DIR is the current directory by default).\n"
           "--metrics-address serves Prometheus metrics at http://HOST:PORT/metrics\n"
           "(off by default; port 0 picks a free port; the URL is printed at the start).\n"
           "--leap-seconds-file PATH names the leap-second list whose \"#@\" expiry the\n"
           "metrics export, read at the start and daily (by default\n" +
           std::string(defaultLeapSecondsFile) +
           ").\n"
           "--record FILE writes every call of the plug-in into the host to FILE (created\n"
           "or emptied), one JSON object a line: wallTime, monotonicNs, instance, call,\n"
           "values; marlet-plot draws it.\n"
           "@FILE (at most " +
           std::to_string(fileio::maximumConfigurationBytes) +
           " bytes) is read relative to the current directory.\n"
           "--config FILE reads a JSON host configuration (members library, statusDir,\n"
           "chronySocket, leapSecondsFile, duration, restart, allowSimulatedTime,\n"
           "selection, and\n"
           "instances, which must name at least one); with it the host runs until a\n"
           "signal unless the file or the command line gives a duration, and the\n"
           "command line's options take precedence over the file's.\n"
           "--chrony-socket PATH sends chronyd (refclock SOCK PATH) one sample for each\n"
           "adjustment of the selected instance while it is SLAVE and its metadata\n"
           "names its engine; the simulated engine's samples are refused unless\n"
           "--allow-simulated-time is given.\n"
           "An instance whose daemon ends is stopped and started again after 1 s, then\n"
           "2, 4, ... up to 30 s (reset by a run longer than 30 s); after 5 restarts\n"
           "within 300 s the host gives up on it (the configuration's \"restart\" object\n"
           "sets initialDelaySeconds, maxDelaySeconds, burst and intervalSeconds).\n"
           "The selected instance is the best ranked (clock state, then the grandmaster's\n"
           "priority1, clockClass, clockAccuracy, offsetScaledLogVariance, priority2,\n"
           "stepsRemoved, then the offset spread); a better one of the same clock state\n"
           "and clockClass takes over after the configuration's \"selection\"\n"
           "holdSeconds (10 s by default), one that is LOCKED at once when the selected\n"
           "one leaves LOCKED.\n"
           "--no-restart leaves it stopped.  Once the host has given up on every\n"
           "instance it ends by itself.\n"
           "Under systemd (NOTIFY_SOCKET set) the host reports READY=1 once every\n"
           "instance has started, a STATUS= line, and STOPPING=1.\n"
           "--check starts nothing: it checks the configuration, then for each instance\n"
           "its interface (present, up, time stamping against hwTimestamping), other\n"
           "sockets on UDP 319/320 or ethertype 0x88F7 in this network namespace, other\n"
           "processes steering the clock, chronyd's socket as USER (root by default)\n"
           "may reach it, and the leap-second file's expiry (PATH, tzdata's list by\n"
           "default); each with a verdict and a fix.  It exits 0 when nothing failed\n"
           "(warnings allowed), 1 when a check failed, 2 for a bad configuration.\n"
           "Exit status: 0 when stopped by SIGINT, SIGTERM or SIGHUP, whatever happened\n"
           "before, and at the end of the duration when every instance ran without a\n"
           "failure report; 1 when a configuration was refused, an instance did not\n"
           "start, or an instance's daemon failed, even when a restart brought it back\n"
           "(the summary counts the restarts), and when the host gave up on every\n"
           "instance; 2 for a bad command line or configuration file, and at the end of\n"
           "the duration when simulated samples were refused.\n";
}

namespace {

// A configuration file must be a regular file of at most
// fileio::maximumConfigurationBytes: a FIFO would block the host in open(),
// /dev/zero would fill the memory.
bool readFile(const std::string& path, std::string* text, std::string* error) {
    std::string reason;
    if (fileio::readRegularFile(path, fileio::maximumConfigurationBytes, *text, reason))
        return true;
    *error = "cannot read " + path + ": " + reason;
    return false;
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

namespace {

// What the command line gave explicitly, so that the file fills only the rest.
struct GivenOptions {
    bool library = false, statusDir = false, duration = false, chronySocket = false,
         leapSecondsFile = false, restart = false, allowSimulatedTime = false;
    std::string configFile;
};

bool applyConfigFile(const GivenOptions& given, HostOptions* options, std::string* error) {
    std::string text;
    if (!readFile(given.configFile, &text, error)) return false;
    HostConfig config;
    if (!parseHostConfig(text, &config, error)) {
        *error = "configuration file " + given.configFile + ": " + *error;
        return false;
    }
    if (config.library && !given.library) options->library = *config.library;
    if (config.statusDir && !given.statusDir) options->statusDir = *config.statusDir;
    if (config.chronySocket && !given.chronySocket) options->chronySocket = *config.chronySocket;
    if (config.leapSecondsFile && !given.leapSecondsFile) {
        options->leapSecondsFile = *config.leapSecondsFile;
    }
    if (config.restart && !given.restart) options->restartFailed = *config.restart;
    if (config.restartPolicy) options->restartPolicy = *config.restartPolicy;
    if (config.selectionHoldSeconds) options->selectionHoldSeconds = *config.selectionHoldSeconds;
    if (config.allowSimulatedTime && !given.allowSimulatedTime) {
        options->allowSimulatedTime = *config.allowSimulatedTime;
    }
    if (!given.duration) {
        options->runUntilStopped = !config.durationSeconds;
        if (config.durationSeconds) options->durationSeconds = *config.durationSeconds;
    }
    options->configurations.insert(options->configurations.begin(), config.instances.begin(),
                                   config.instances.end());
    return true;
}

}  // namespace

bool parseHostOptions(int argc, char** argv, HostOptions* options, std::string* error) {
    GivenOptions given;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            options->helpRequested = true;
        } else if (argument == "--version") {
            options->versionRequested = true;
        } else if (argument == "--check") {
            options->checkRequested = true;
        } else if (argument == "--json") {
            options->checkAsJson = true;
        } else if (argument == "--unit-user" && hasValue) {
            options->unitUser = argv[++i];
        } else if (argument == "--library" && hasValue) {
            options->library = argv[++i];
            given.library = true;
        } else if (argument == "--status-dir" && hasValue) {
            options->statusDir = argv[++i];
            given.statusDir = true;
        } else if (argument == "--leap-seconds-file" && hasValue) {
            options->leapSecondsFile = argv[++i];
            given.leapSecondsFile = true;
        } else if (argument == "--chrony-socket" && hasValue) {
            options->chronySocket = argv[++i];
            given.chronySocket = true;
        } else if (argument == "--record" && hasValue) {
            options->recordFile = argv[++i];
            if (options->recordFile.empty()) {
                *error = "--record needs a file name";
                return false;
            }
        } else if (argument == "--config" && hasValue) {
            given.configFile = argv[++i];
        } else if (argument == "--no-restart") {
            options->restartFailed = false;
            given.restart = true;
        } else if (argument == "--allow-simulated-time") {
            options->allowSimulatedTime = true;
            given.allowSimulatedTime = true;
        } else if (argument == "--metrics-address" && hasValue) {
            options->metricsAddress = argv[++i];
            if (options->metricsAddress.find(':') == std::string::npos) {
                *error = "bad metrics address " + options->metricsAddress + " (HOST:PORT)";
                return false;
            }
        } else if (argument == "--duration" && hasValue) {
            if (!parseDuration(argv[++i], &options->durationSeconds)) {
                *error = std::string("bad duration ") + argv[i] +
                         " (a number of seconds from 0 to " +
                         std::to_string(static_cast<long long>(maximumDurationSeconds)) + ")";
                return false;
            }
            given.duration = true;
        } else if (looksLikeOption(argument)) {
            *error = "unknown or incomplete option " + argument;
            return false;
        } else {
            std::string text;
            if (!readConfiguration(argument, &text, error)) return false;
            options->configurations.push_back(text);
        }
    }
    if (!options->checkRequested && (options->checkAsJson || !options->unitUser.empty())) {
        *error = "--json and --unit-user go with --check";
        return false;
    }
    if (given.configFile.empty() || applyConfigFile(given, options, error)) return true;
    options->configFileRefused = true;
    return false;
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
