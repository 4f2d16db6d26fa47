// The five kozel_* functions of the reference host.  The executable
// exports them, so the loaded plug-in finds them in the process.  Each call
// is printed as one line, recorded when the host records (--record), and
// updates what the host knows of the instance.
//
// adjustTime's sign convention: tkNanos is a local-clock time (for the
// linuxptp engine the ingress time of a Sync), trNanos the same instant on
// the time reference (tkNanos minus the measured offset from the master).
// So offset = tkNanos - trNanos is positive when the local clock is ahead
// of the reference, and a host corrects its clock by subtracting it.
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "marlet/host_api.h"
#include "tools/reference_host/call_log.h"
#include "tools/reference_host/call_recorder.h"
#include "tools/reference_host/chrony_bridge.h"
#include "tools/reference_host/instance_registry.h"
#include "tools/reference_host/instance_restarts.h"
#include "tools/reference_host/quality_text.h"

namespace {

using refhost::CallRecorder;
using refhost::ChronyBridge;
using refhost::InstanceRecord;
using refhost::InstanceRegistry;
using refhost::isFailureReport;
using refhost::logLine;

std::string labelOf(const InstanceRecord* record, const void* trInstanceId) {
    if (record != nullptr) return record->label;
    char text[40];
    std::snprintf(text, sizeof text, "unknown %p", trInstanceId);
    return text;
}

std::string portStateIn(const char* json) {
    cJSON* root = cJSON_Parse(json);
    const cJSON* state = cJSON_GetObjectItemCaseSensitive(root, "portState");
    std::string text = cJSON_IsString(state) ? state->valuestring : "";
    cJSON_Delete(root);
    return text;
}

// Builds the values only while recording.  A record that cannot be made
// is counted as lost: no exception may reach the plug-in's thread.
template <typename Fill>
void recordCall(const std::string& instance, const char* call, Fill fill) {
    CallRecorder& recorder = CallRecorder::get();
    if (!recorder.active()) return;
    try {
        refhost::RecordValues values;
        fill(values);
        recorder.record(instance, call, values);
    } catch (const std::exception&) {
        recorder.noteLost();
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void kozel_setTRQuality(void* trInstanceId,
                                                               const TRQuality* quality,
                                                               const char* reason, koerr_Status*) {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    InstanceRecord* record = registry.find(trInstanceId);
    const bool failure = isFailureReport(*quality);
    if (record != nullptr) {
        record->quality = *quality;
        ++(failure ? record->failureReports : record->qualityReports);
        registry.reselect();
    }
    const std::string values = refhost::qualityText(*quality) + "  reason=\"" + reason + "\"";
    const bool watchdog = std::strncmp(reason, "[TR-WATCHDOG]", 13) == 0;
    recordCall(labelOf(record, trInstanceId), "setTRQuality", [&](refhost::RecordValues& v) {
        v.number("instanceAccuracy", quality->instanceAccuracy)
            .number("slaveClockAccuracy", quality->slaveClockAccuracy)
            .number("deviation", quality->deviation)
            .text("reason", reason)
            .flag("failureReport", failure)
            .flag("watchdog", failure && watchdog);
    });
    logLine(labelOf(record, trInstanceId),
            !failure   ? "setTRQuality"
            : watchdog ? "setTRQuality WATCHDOG FAILURE REPORT"
                       : "setTRQuality FAILURE REPORT",
            values);
    if (record != nullptr && failure && watchdog) refhost::InstanceRestarter::daemonEnded(record);
}

__attribute__((visibility("default"))) void kozel_adjustTime(void* trInstanceId, int64_t trNanos,
                                                             int64_t tkNanos, koerr_Status*) {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    InstanceRecord* record = registry.find(trInstanceId);
    const int64_t offset = tkNanos - trNanos;
    if (record != nullptr) {
        ++record->adjustments;
        record->lastOffsetNs = offset;
        record->lastSampleAt = std::chrono::steady_clock::now();
        InstanceRegistry::noteOffset(*record, offset);
        registry.reselect();
    }
    // chronyd gets the time of the one instance the host follows, and only
    // while that instance is locked to a master; at once, before the log
    // line, since chronyd refuses samples that are too old.  The bridge
    // decides from the instance's engine whether the sample may go.
    ChronyBridge& chrony = ChronyBridge::get();
    if (chrony.active() && record != nullptr && record->portState == "SLAVE" &&
        registry.best() == record) {
        chrony.offer(
            record->label, record->engine,
            refhost::chronySample(trNanos, tkNanos, refhost::leapInMetaData(record->metaData)));
    }
    recordCall(labelOf(record, trInstanceId), "adjustTime", [&](refhost::RecordValues& v) {
        v.integer("trNanos", trNanos).integer("tkNanos", tkNanos).integer("offsetNs", offset);
    });
    logLine(labelOf(record, trInstanceId), "adjustTime",
            "trNanos=" + std::to_string(trNanos) + " ns  tkNanos=" + std::to_string(tkNanos) +
                " ns" + "  offset=" + std::to_string(offset) + " ns");
}

__attribute__((visibility("default"))) void kozel_updateMetaData(void* trInstanceId,
                                                                 const char* jsonMetaData,
                                                                 koerr_Status*) {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    InstanceRecord* record = registry.find(trInstanceId);
    if (record != nullptr) {
        ++record->metaDataUpdates;
        record->metaData = jsonMetaData;
        record->portState = portStateIn(jsonMetaData);
        const std::string engine = refhost::engineInMetaData(jsonMetaData);
        if (!engine.empty()) record->engine = engine;
        record->reachedSlave = record->reachedSlave || record->portState == "SLAVE";
        InstanceRegistry::noteMetaData(*record);
        registry.reselect();
    }
    recordCall(labelOf(record, trInstanceId), "updateMetaData",
               [&](refhost::RecordValues& v) { v.document("metaData", jsonMetaData); });
    logLine(labelOf(record, trInstanceId), "updateMetaData", jsonMetaData);
}

__attribute__((visibility("default"))) void kozel_getSelectedTRMetaData(
    void* trInstanceId, kozel_ReallocFunction allocator, char** result, koerr_Status*) {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    InstanceRecord* record = registry.find(trInstanceId);
    if (record != nullptr) ++record->metaDataQueries;
    const InstanceRecord* selected = registry.best();
    const InstanceRecord* answered = nullptr;
    if (selected != nullptr && !selected->metaData.empty()) {
        const size_t size = selected->metaData.size() + 1;
        if (char* text = static_cast<char*>(allocator(nullptr, size))) {
            std::memcpy(text, selected->metaData.c_str(), size);
            *result = text;
            answered = selected;
        }
    }
    recordCall(labelOf(record, trInstanceId), "getSelectedTRMetaData",
               [&](refhost::RecordValues& v) {
                   if (answered != nullptr) {
                       v.text("selectedInstance", answered->label);
                   } else {
                       v.null("selectedInstance");
                   }
               });
    logLine(labelOf(record, trInstanceId), "getSelectedTRMetaData",
            answered != nullptr ? "-> metadata of " + answered->label : "-> none selected");
}

__attribute__((visibility("default"))) void kozel_getTRSelectionData(void* trInstanceId,
                                                                     TRSelectionData* selection,
                                                                     koerr_Status*) {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    InstanceRecord* record = registry.find(trInstanceId);
    if (record != nullptr) ++record->selectionQueries;
    const bool selected = record != nullptr && registry.best() == record;
    selection->selected = selected ? 1 : 0;
    recordCall(labelOf(record, trInstanceId), "getTRSelectionData",
               [&](refhost::RecordValues& v) { v.flag("selected", selected); });
    logLine(labelOf(record, trInstanceId), "getTRSelectionData",
            selected ? "-> selected" : "-> not selected");
}

}  // extern "C"
