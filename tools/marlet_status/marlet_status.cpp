// marlet-status: what the ptpd_wrapper instances on this machine are doing,
// read from the JSON status each daemon keeps in its run directory.  The
// exit status tells monitoring scripts whether any instance is LOCKED.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "marlet/version.h"
#include "support/kosysq/product_paths.h"
#include "tools/marlet_status/instance_scan.h"
#include "tools/marlet_status/status_report.h"
#include "tools/ptpd_wrapper/base/daemon_config.h"
#include "tools/ptpd_wrapper/base/json_status.h"

namespace {

std::atomic<bool> stopRequested{false};
void requestStop(int) { stopRequested.store(true); }

constexpr int exitSynchronized = 0;
constexpr int exitNotSynchronized = 1;
constexpr int exitBadUsage = 2;

struct Options {
    std::string runDirectory;
    std::string configFile;
    bool json = false;
    bool watch = false;
    double watchSeconds = 1.0;
    bool help = false;
    bool version = false;
};

std::string usage() {
    return "usage: marlet-status [--run-directory DIR | --config FILE] [--json] [--watch "
           "[SECONDS]]\n"
           "       marlet-status --help | -h | --version\n"
           "One line per ptpd_wrapper instance on this machine: the host's number (#1),\n"
           "interface, the daemon's key (its output lines and files), port state (\"*\"\n"
           "before it: selected by the host; \"?\" after it: stale, no sample for\n"
           "max(4 sync intervals, 1 s) + 1.5 s; \"ended\": the daemon no longer runs),\n"
           "clock state (LOCKED, HOLDOVER, FREERUN; \"-\": none given), grandmaster\n"
           "identity, clockClass, clockAccuracy and offsetScaledLogVariance (hex, as pmc\n"
           "shows them), last offset in ns (tkNanos - trNanos), age of the last\n"
           "measurement, samples relayed to the host, and the status file.\n"
           "  --run-directory DIR  where the daemons keep their status\n"
           "  --config FILE        the daemon configuration whose runDirectory to read\n"
           "                       (default: ptp.conf in the time-references directory)\n"
           "  --json               the same as one JSON document\n"
           "  --watch [SECONDS]    refresh every SECONDS (default 1) until interrupted\n"
           "Exit status: 0 when an instance is LOCKED and not stale (a daemon that gives\n"
           "no clock state: SLAVE and not stale), 1 when none is,\n"
           "2 for a bad command line or an unreadable run directory.\n";
}

bool parseSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0.1 && value <= 3600.0)) return false;
    *seconds = value;
    return true;
}

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            options->help = true;
        } else if (argument == "--version") {
            options->version = true;
        } else if (argument == "--json") {
            options->json = true;
        } else if (argument == "--watch") {
            options->watch = true;
            if (hasValue && argv[i + 1][0] != '-') {
                if (!parseSeconds(argv[++i], &options->watchSeconds)) {
                    *error =
                        std::string("bad watch interval ") + argv[i] + " (0.1 to 3600 seconds)";
                    return false;
                }
            }
        } else if (argument == "--run-directory" && hasValue) {
            options->runDirectory = argv[++i];
        } else if (argument == "--config" && hasValue) {
            options->configFile = argv[++i];
        } else {
            *error = "unknown or incomplete option " + argument;
            return false;
        }
    }
    return true;
}

// The run directory the daemons use: given, or their configuration's.
bool findRunDirectory(const Options& options, std::string* runDirectory, std::string* error) {
    if (!options.runDirectory.empty()) {
        *runDirectory = options.runDirectory;
        return true;
    }
    const std::string configFile =
        !options.configFile.empty() ? options.configFile : timeReferencesDir() + "/ptp.conf";
    ptpd::DaemonConfig config;
    if (!ptpd::readDaemonConfig(configFile, config, *error)) return false;
    *runDirectory = config.runDirectory;
    return true;
}

// One report; its exit status.
int report(const Options& options, const std::string& runDirectory) {
    std::vector<marletstatus::InstanceView> instances;
    std::string error;
    if (!marletstatus::scanInstances(runDirectory, ptpd::monotonicNanosNow(), &instances, &error)) {
        std::fprintf(stderr, "marlet-status: %s\n", error.c_str());
        return exitBadUsage;
    }
    const std::string text = options.json ? marletstatus::renderJson(runDirectory, instances)
                                          : marletstatus::renderTable(instances);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    const bool synchronized =
        std::any_of(instances.begin(), instances.end(), marletstatus::isSynchronized);
    return synchronized ? exitSynchronized : exitNotSynchronized;
}

void sleepUnlessStopped(double seconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    while (!stopRequested.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Until SIGINT or SIGTERM; on a terminal each report replaces the last.
int watch(const Options& options, const std::string& runDirectory) {
    for (int signal : {SIGINT, SIGTERM}) std::signal(signal, requestStop);
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    int result = exitNotSynchronized;
    for (bool first = true; !stopRequested.load(); first = false) {
        if (terminal) {
            std::fputs("\033[H\033[2J", stdout);
        } else if (!first) {
            std::fputs("\n", stdout);
        }
        result = report(options, runDirectory);
        sleepUnlessStopped(options.watchSeconds);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "marlet-status: %s\n%s", error.c_str(), usage().c_str());
        return exitBadUsage;
    }
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("marlet-status %s\n", MARLET_VERSION);
        return 0;
    }
    std::string runDirectory;
    if (!findRunDirectory(options, &runDirectory, &error)) {
        std::fprintf(stderr, "marlet-status: %s\n", error.c_str());
        return exitBadUsage;
    }
    return options.watch ? watch(options, runDirectory) : report(options, runDirectory);
}
