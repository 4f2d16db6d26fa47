// Writing the JSON status from the engine's reports.
#include "tools/ptpd_wrapper/json_status_writer.h"

#include <cjson/cJSON.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/ptpd_wrapper/base/atomic_file.h"
#include "tools/ptpd_wrapper/base/command_line.h"
#include "tools/ptpd_wrapper/base/engine.h"
#include "tools/ptpd_wrapper/base/run_directory.h"

namespace ptpd {
namespace {

void readInt(const cJSON* root, const char* name, std::optional<int>* value) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    if (cJSON_IsNumber(item)) *value = item->valueint;
}

void readCount(const cJSON* root, const char* name, uint64_t* count) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    if (cJSON_IsNumber(item) && item->valuedouble >= 0)
        *count = static_cast<uint64_t>(item->valuedouble);
}

void readText(const cJSON* root, const char* name, std::string* text) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    if (cJSON_IsString(item)) *text = item->valuestring;
}

// The clock state with its reason, and the stall.  The engines report a
// stall only while there is one, in the metadata that gives the port's
// state, so such metadata without "stall" ends the one before.
void readClockState(const cJSON* root, JsonStatus& status) {
    if (cJSON_IsString(cJSON_GetObjectItemCaseSensitive(root, "clockState"))) {
        readText(root, "clockState", &status.clockState);
        readText(root, "reason", &status.reason);
    }
    const bool wholeReport = cJSON_IsString(cJSON_GetObjectItemCaseSensitive(root, "portState")) ||
                             cJSON_IsString(cJSON_GetObjectItemCaseSensitive(root, "clockState"));
    if (!wholeReport) return;
    status.stall.clear();
    readText(root, "stall", &status.stall);
}

// The leap second and UTC offset the engine's time properties give; an
// insertion wins should both flags be set, as with the chrony bridge.
void readTimeProperties(const cJSON* root, JsonStatus& status) {
    const cJSON* leap61 = cJSON_GetObjectItemCaseSensitive(root, "leap61");
    const cJSON* leap59 = cJSON_GetObjectItemCaseSensitive(root, "leap59");
    if (cJSON_IsBool(leap61) || cJSON_IsBool(leap59)) {
        status.leapPending = cJSON_IsTrue(leap61)   ? "insert"
                             : cJSON_IsTrue(leap59) ? "delete"
                                                    : "none";
    }
    readInt(root, "currentUtcOffset", &status.currentUtcOffset);
}

// The file at path still names this process: a daemon that runs the same
// instance number on the same interface for another host may have
// replaced it, and its file is not ours to remove.
bool namesThisProcess(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    JsonStatus status;
    std::string ignored;
    return parseJsonStatus(text.str(), &status, &ignored) && status.pid == ::getpid();
}

}  // namespace

JsonStatusWriter::JsonStatusWriter(std::string path, JsonStatus initial,
                                   std::chrono::milliseconds period)
    : path_(std::move(path)),
      period_(period),
      status_(std::move(initial)),
      report_("the JSON status " + path_) {
    std::unique_lock<std::mutex> lock(mutex_);
    writeNow(lock);
    lock.unlock();
    thread_ = std::thread([this] { run(); });
}

JsonStatusWriter::~JsonStatusWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (namesThisProcess(path_)) ::unlink(path_.c_str());
}

void JsonStatusWriter::countFrom(std::function<StatusCounters()> counters) {
    std::lock_guard<std::mutex> lock(mutex_);
    counters_ = std::move(counters);
}

void JsonStatusWriter::change(const std::function<void(JsonStatus&)>& edit) {
    std::lock_guard<std::mutex> lock(mutex_);
    edit(status_);
    changed_ = true;
}

void JsonStatusWriter::recordQuality(const QualityReport& quality) {
    change([&](JsonStatus& status) {
        status.portState = portStateName(quality.portState);
        status.grandmaster.clockAccuracy = quality.clockAccuracy;
        status.grandmaster.offsetScaledLogVariance = quality.offsetScaledLogVariance;
    });
}

void JsonStatusWriter::recordOffset(const OffsetSample& sample) {
    change([&](JsonStatus& status) {
        status.lastOffsetNs = sample.tkNanos - sample.trNanos;
        status.lastSampleMonotonicNs = monotonicNanosNow();
        // Made text when it is written: a sample each Sync, a write a second.
        lastSampleWallNs_ = wallNanosNow();
    });
}

void JsonStatusWriter::recordMetaData(const std::string& json) {
    cJSON* root = cJSON_Parse(json.c_str());
    if (root == nullptr) return;
    change([&](JsonStatus& status) {
        GrandmasterStatus& grandmaster = status.grandmaster;
        const cJSON* identity = cJSON_GetObjectItemCaseSensitive(root, "grandmasterIdentity");
        if (cJSON_IsString(identity)) grandmaster.identity = identity->valuestring;
        readInt(root, "clockClass", &grandmaster.clockClass);
        readInt(root, "grandmasterClockAccuracy", &grandmaster.clockAccuracy);
        readInt(root, "stepsRemoved", &grandmaster.stepsRemoved);
        const cJSON* delay = cJSON_GetObjectItemCaseSensitive(root, "meanPathDelayNs");
        if (cJSON_IsNumber(delay)) status.meanPathDelayNs = std::llround(delay->valuedouble);
        std::optional<int> restarts;
        readInt(root, "ptp4lRestarts", &restarts);
        if (restarts) status.counters.ptp4lRestarts = static_cast<uint64_t>(*restarts);
        readCount(root, "staleSamplesDropped", &status.counters.staleSamplesDropped);
        readClockState(root, status);
        readTimeProperties(root, status);
        readText(root, "lastReason", &status.lastReason);
    });
    cJSON_Delete(root);
}

// Asked at least once a second: only an answer that differs is a change.
void JsonStatusWriter::recordSelection(bool selected) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status_.selectedByHost == selected) return;
    }
    change([&](JsonStatus& status) { status.selectedByHost = selected; });
}

void JsonStatusWriter::recordManagementSocket(const std::string& path) {
    change([&](JsonStatus& status) { status.managementSocket = path; });
}

void JsonStatusWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    StatusCounters written = status_.counters;
    while (!wake_.wait_for(lock, period_, [this] { return stopping_; })) {
        if (counters_) {
            const StatusCounters counted = counters_();
            // The engine's own counts come with its metadata.
            const uint64_t restarts = status_.counters.ptp4lRestarts;
            const uint64_t dropped = status_.counters.staleSamplesDropped;
            status_.counters = counted;
            status_.counters.ptp4lRestarts = restarts;
            status_.counters.staleSamplesDropped = dropped;
        }
        if (changed_ || !(status_.counters == written)) {
            written = status_.counters;
            writeNow(lock);
        }
    }
}

// The write itself happens under the lock: it is a small file in a
// directory of the daemon's own, and the engine's reports only wait for it
// once a second.
void JsonStatusWriter::writeNow(std::unique_lock<std::mutex>&) {
    changed_ = false;
    status_.updatedMonotonicNs = monotonicNanosNow();
    if (lastSampleWallNs_) status_.lastSampleWallTime = wallTimeText(*lastSampleWallNs_);
    try {
        writeFileAtomically(path_, renderJsonStatus(status_), FileSync::none);
        report_.written();
    } catch (const FileWriteError& error) {
        report_.failed(error.reason());
    }
}

StatusCounters statusCountersOf(const HostLink::CallCounts& counts) {
    StatusCounters counters;
    counters.samplesRelayed = counts.samplesRelayed;
    counters.qualityReports = counts.qualityReports;
    counters.hostCallsFailed = counts.failedCalls;
    counters.metaDataUpdates = counts.metaDataUpdates;
    counters.selectionCalls = counts.selectionCalls;
    counters.samplesDropped = counts.samplesDropped;
    return counters;
}

std::unique_ptr<JsonStatusWriter> openJsonStatus(const CommandLine& commandLine,
                                                 const DaemonConfig& config) {
    const std::string interface = keyValue(commandLine, "interface");
    const std::string instance = valueOr(commandLine, "rpcServerInst", "0");
    try {
        prepareRunDirectory(config.runDirectory);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ptpd_wrapper: no JSON status: %s\n", error.what());
        return nullptr;
    }
    JsonStatus status;
    status.interface = interface;
    status.key = instanceKey(commandLine);
    status.statusFile = statusFileOf(commandLine);
    status.rpcServerInst = std::stol(instance);
    status.instID = valueOr(commandLine, "instID", "");
    status.pid = static_cast<long>(::getpid());
    status.engine = engineName(config.engine);
    status.startTime = wallTimeNow();
    status.syncIntervalSeconds = std::ldexp(1.0, intKeyValue(commandLine, "logSyncInterval"));
    return std::make_unique<JsonStatusWriter>(jsonStatusPath(config.runDirectory, status.key),
                                              std::move(status));
}

}  // namespace ptpd
