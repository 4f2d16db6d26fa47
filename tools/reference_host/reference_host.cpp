// marlet-reference-host: a host for libmarlet.so that does what kozeld does
// with a time-reference plug-in: load it, read its identity and parameter
// schema, check and initialize instances, start them, answer their calls,
// and stop and finalize them at the end.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "marlet/version.h"
#include "tools/reference_host/call_log.h"
#include "tools/reference_host/call_recorder.h"
#include "tools/reference_host/chrony_bridge.h"
#include "tools/reference_host/default_library.h"
#include "tools/reference_host/host_options.h"
#include "tools/reference_host/instance_configuration.h"
#include "tools/reference_host/instance_registry.h"
#include "tools/reference_host/instance_restarts.h"
#include "tools/reference_host/metrics.h"
#include "tools/reference_host/plugin_library.h"
#include "tools/reference_host/preflight/preflight_check.h"
#include "tools/reference_host/schema_check.h"
#include "tools/reference_host/service_notify.h"
#include "tools/reference_host/test_time_scale.h"

namespace {

using refhost::InstanceRecord;
using refhost::InstanceRegistry;
using refhost::logLine;
using refhost::PluginLibrary;

std::atomic<bool> stopRequested{false};

void requestStop(int) { stopRequested.store(true); }

// A hang-up (the terminal or the session went away) ends the run as
// SIGTERM does: the daemons are stopped, not left behind.
void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

std::string currentDirectory() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) != nullptr ? path : ".";
}

bool readSchema(const PluginLibrary& plugin, std::string* schema) {
    koerr_Status status = plugin.freshStatus();
    char* buffer = nullptr;
    plugin.getParameterValidationData(realloc, &buffer, &status);
    const bool ok = status.code >= 0 && buffer != nullptr;
    if (ok) *schema = buffer;
    std::free(buffer);
    PluginLibrary::release(&status);
    return ok;
}

std::string outcome(const koerr_Status& status) {
    if (status.code == 0) return "-> ok";
    return "-> code " + std::to_string(status.code) +
           (status.json != nullptr ? std::string("  details ") + status.json : "");
}

// Registers every acceptable configuration; false when one was refused.
// The checks see the configuration as the user gave it; the plug-in gets it
// with the host's status file added where it has none.
bool registerInstances(const refhost::HostOptions& options, const std::string& schema) {
    bool allAccepted = true;
    int number = 0;
    for (const std::string& configuration : options.configurations) {
        ++number;
        std::string problem;
        if (!refhost::checkConfiguration(schema, configuration, &problem)) {
            std::fprintf(stderr, "configuration %d refused: %s; that instance is not initialized\n",
                         number, problem.c_str());
            allAccepted = false;
            continue;
        }
        const std::string label =
            "#" + std::to_string(number) + " " + refhost::interfaceOf(configuration);
        const std::string completed =
            refhost::withStatusFile(configuration, options.statusDir, number);
        if (InstanceRegistry::get().add(label, completed) == nullptr) {
            std::fprintf(stderr, "configuration %d refused: too many instances\n", number);
            allAccepted = false;
        }
    }
    return allAccepted;
}

// The plug-in calls back into the host functions while these run, so the
// registry's lock is not held here.
bool initializeAndStart(const PluginLibrary& plugin, InstanceRecord& record) {
    koerr_Status status = plugin.freshStatus();
    logLine(record.label, "initialize", record.configuration);
    plugin.initialize(record.slot, record.configuration.c_str(), &status);
    logLine(record.label, "initialize", outcome(status));
    bool ok = status.code == 0;
    if (ok) {
        plugin.start(record.slot, &status);
        logLine(record.label, "start", outcome(status));
        ok = status.code == 0;
    }
    PluginLibrary::release(&status);
    std::lock_guard<std::mutex> lock(InstanceRegistry::get().mutex());
    record.started = ok;
    return ok;
}

void stopAndFinalize(const PluginLibrary& plugin, InstanceRecord& record) {
    logLine(record.label, "stop", "");
    plugin.stop(record.slot);
    logLine(record.label, "finalize", "");
    plugin.finalize(record.slot);
    std::lock_guard<std::mutex> lock(InstanceRegistry::get().mutex());
    record.started = false;
}

// True when nothing runs and nothing will: the restarts of at least one
// instance were given up, and every other one either was given up too or
// never started.
bool everyInstanceGivenUp(const std::set<const InstanceRecord*>& neverStarted) {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    bool anyGivenUp = false;
    for (const InstanceRecord& r : registry.records()) {
        if (!r.restartsAbandoned && neverStarted.count(&r) == 0) return false;
        anyGivenUp = anyGivenUp || r.restartsAbandoned;
    }
    return anyGivenUp;
}

// A challenger's hold time runs out, and instances stop and start, between
// the plug-in's calls.
void reselect() {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    registry.reselect();
}

// 1 but in a test that asks for less; what it says goes to standard error.
double testTimeScale() {
    const bool underServiceManager = std::getenv("NOTIFY_SOCKET") != nullptr;
    const refhost::TestTimeScale scale =
        refhost::testTimeScale(std::getenv(refhost::testTimeScaleVariable), underServiceManager);
    if (!scale.message.empty()) std::fprintf(stderr, "%s\n", scale.message.c_str());
    return scale.scale;
}

// How a run ended.
enum class RunEnd { signal, duration, givenUp };

// Until the duration has passed (unless runUntilStopped), a signal came,
// or the host gave up on every instance; the service manager's status line
// follows what the instances report.
RunEnd run(const refhost::HostOptions& options,
           const std::set<const InstanceRecord*>& neverStarted) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<long long>(options.durationSeconds * 1000));
    auto nextStatus = std::chrono::steady_clock::now();
    while (!stopRequested.load()) {
        if (!options.runUntilStopped && std::chrono::steady_clock::now() >= deadline) {
            return RunEnd::duration;
        }
        if (options.restartFailed && everyInstanceGivenUp(neverStarted)) return RunEnd::givenUp;
        reselect();
        if (std::chrono::steady_clock::now() >= nextStatus) {
            refhost::notifyStatus(refhost::statusLine());
            nextStatus += std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return RunEnd::signal;
}

// A daemon that ignores SIGTERM holds its stop for 10 s before it is
// killed, so the instances are stopped at the same time, each on its own
// thread (stop may run for different instances at once).  Finalize changes
// the plug-in's table of sessions and is made one instance at a time.
void stopAndFinalizeAll(const PluginLibrary& plugin) {
    std::deque<InstanceRecord>& records = InstanceRegistry::get().records();
    std::vector<std::thread> stoppers;
    for (InstanceRecord& record : records) {
        if (*record.slot == nullptr) continue;
        stoppers.emplace_back([&plugin, &record] {
            logLine(record.label, "stop", "");
            plugin.stop(record.slot);
        });
    }
    for (std::thread& stopper : stoppers) stopper.join();
    for (InstanceRecord& record : records) {
        if (*record.slot == nullptr) continue;
        logLine(record.label, "finalize", "");
        plugin.finalize(record.slot);
        std::lock_guard<std::mutex> lock(InstanceRegistry::get().mutex());
        record.started = false;
    }
}

// True when no instance sent a failure report; names those that did.
bool noFailureReports() {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    bool none = true;
    for (const InstanceRecord& r : registry.records()) {
        if (r.failureReports == 0) continue;
        std::fprintf(stderr, "instance %s sent %d failure report%s\n", r.label.c_str(),
                     r.failureReports, r.failureReports == 1 ? "" : "s");
        none = false;
    }
    return none;
}

void printSummary() {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    for (const InstanceRecord& r : registry.records()) {
        std::printf(
            "summary %s: reached SLAVE %s, last port state %s, quality reports %d, "
            "adjustments %d, metadata updates %d, selection queries %d, metadata queries %d, "
            "failure reports %d, restarts %d%s\n",
            r.label.c_str(), r.reachedSlave ? "yes" : "no",
            r.portState.empty() ? "none" : r.portState.c_str(), r.qualityReports, r.adjustments,
            r.metaDataUpdates, r.selectionQueries, r.metaDataQueries, r.failureReports, r.restarts,
            r.restartsAbandoned ? " (restarts given up)" : "");
    }
    const InstanceRecord* best = registry.best();
    std::printf("selected at the end: %s\n", best != nullptr ? best->label.c_str() : "none");
    if (!registry.selectionReason().empty()) {
        std::printf("selection: %s; %d change%s\n", registry.selectionReason().c_str(),
                    registry.selectionChanges(), registry.selectionChanges() == 1 ? "" : "s");
    }
    const refhost::ChronyBridge& chrony = refhost::ChronyBridge::get();
    if (chrony.active()) {
        std::printf("chrony samples: sent %d, lost %d, refused %d\n", chrony.samplesSent(),
                    chrony.samplesLost(), chrony.samplesRefused());
    }
    const refhost::CallRecorder& recorder = refhost::CallRecorder::get();
    if (recorder.active() && recorder.linesLost() > 0) {
        std::printf("record: %d lines lost\n", recorder.linesLost());
    }
    std::fflush(stdout);
}

int runHost(const refhost::HostOptions& options, const PluginLibrary& plugin) {
    char name[15];
    std::printf("plug-in: %s\ninterface version: %d\n", plugin.getName(name),
                plugin.getAPIVersion());
    std::fflush(stdout);
    std::string schema;
    if (!readSchema(plugin, &schema)) {
        std::fprintf(stderr, "cannot read the plug-in's parameter schema\n");
        return 1;
    }
    std::unique_ptr<refhost::MetricsServer> metrics;
    if (!options.metricsAddress.empty()) {
        try {
            metrics = std::make_unique<refhost::MetricsServer>(options.metricsAddress,
                                                               options.leapSecondsFile);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "cannot serve metrics on %s: %s\n", options.metricsAddress.c_str(),
                         error.what());
            return 1;
        }
        std::printf("metrics: %s\n", metrics->url().c_str());
        std::fflush(stdout);
    }
    refhost::CallRecorder& recorder = refhost::CallRecorder::get();
    std::string recordError;
    if (!options.recordFile.empty() && !recorder.open(options.recordFile, &recordError)) {
        std::fprintf(stderr, "%s\n", recordError.c_str());
        return 1;
    }
    InstanceRegistry::get().configureSelection(options.selectionHoldSeconds);
    bool allRan = registerInstances(options, schema);
    refhost::ChronyBridge& chrony = refhost::ChronyBridge::get();
    if (!options.chronySocket.empty())
        chrony.configure(options.chronySocket, options.allowSimulatedTime);
    std::optional<refhost::InstanceRestarter> restarter;
    if (options.restartFailed) {
        restarter.emplace(
            options.restartPolicy, testTimeScale(),
            [&plugin](InstanceRecord& r) { stopAndFinalize(plugin, r); },
            [&plugin](InstanceRecord& r) { return initializeAndStart(plugin, r); });
    }
    std::set<const InstanceRecord*> neverStarted;
    for (InstanceRecord& record : InstanceRegistry::get().records()) {
        const bool started = initializeAndStart(plugin, record);
        if (!started) neverStarted.insert(&record);
        allRan = started && allRan;
    }
    if (restarter) restarter->start();
    refhost::notifyReady(refhost::statusLine());
    const RunEnd end = run(options, neverStarted);
    if (end == RunEnd::givenUp) {
        std::fprintf(stderr, "the restarts of every instance were given up: the host ends\n");
        refhost::notifyStatus("given up on every instance; " + refhost::statusLine());
    }
    refhost::notifyStopping();
    // No restart may begin once the instances are being stopped.
    restarter.reset();
    stopAndFinalizeAll(plugin);
    printSummary();
    const bool clean = noFailureReports() && allRan;
    // A stop asked for is a success: what failed before is in the log, the
    // metrics and the status line, and a service manager must not see a
    // failed unit for a stop it asked for.
    // A signal that came while a finished run was stopping is a stop too.
    if (end == RunEnd::signal || stopRequested.load()) return 0;
    if (end == RunEnd::givenUp) return 1;
    if (chrony.samplesRefused() > 0) {
        std::fprintf(stderr,
                     "chronyd was sent no simulated time: %d sample%s refused (an engine "
                     "simulated or not named yet)\n",
                     chrony.samplesRefused(), chrony.samplesRefused() == 1 ? "" : "s");
        return 2;
    }
    return clean ? 0 : 1;
}

// --check: the plug-in is loaded only for its parameter schema; no
// instance is initialized.
int runCheck(const refhost::HostOptions& options) {
    namespace preflight = refhost::preflight;
    PluginLibrary plugin;
    std::string error, schema;
    if (!plugin.load(options.library, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return preflight::checkBadConfiguration;
    }
    const bool schemaRead = readSchema(plugin, &schema);
    plugin.unload();
    if (!schemaRead) {
        std::fprintf(stderr, "cannot read the plug-in's parameter schema\n");
        return preflight::checkBadConfiguration;
    }
    if (!preflight::checkConfigurations(options.configurations, schema, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return preflight::checkBadConfiguration;
    }
    return preflight::reportFindings(preflight::checkMachine(options, std::time(nullptr)),
                                     options.checkAsJson, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    refhost::HostOptions options;
    options.library = refhost::defaultLibraryPath();
    std::string error;
    if (!refhost::parseHostOptions(argc, argv, &options, &error)) {
        // A fault in the configuration file is one line, as a service's log
        // shows it; the usage helps only with the command line.
        std::fprintf(stderr, "%s\n%s", error.c_str(),
                     options.configFileRefused ? "" : refhost::hostUsage().c_str());
        return 2;
    }
    if (options.helpRequested) {
        std::fputs(refhost::hostUsage().c_str(), stdout);
        return 0;
    }
    if (options.versionRequested) {
        std::printf("marlet-reference-host %s\n", MARLET_VERSION);
        return 0;
    }
    if (options.statusDir.empty()) options.statusDir = currentDirectory();
    if (options.configurations.empty()) options.configurations = refhost::defaultConfigurations();
    if (options.checkRequested) return runCheck(options);
    installStopHandlers();

    PluginLibrary plugin;
    if (!plugin.load(options.library, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int result = runHost(options, plugin);
    plugin.unload();
    return result;
}
