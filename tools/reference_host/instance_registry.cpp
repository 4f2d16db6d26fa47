// The registry of the host's instances.
#include "tools/reference_host/instance_registry.h"

#include <cjson/cJSON.h>

#include <vector>

#include "tools/reference_host/call_log.h"
#include "tools/reference_host/call_recorder.h"

namespace refhost {
namespace {

// The slots live in the executable's data rather than on the heap: their
// addresses name the plug-in's sockets in the system-wide abstract
// namespace, and the load address of the program is randomized per run
// even where heap addresses are not (under a sanitizer's allocator).
const size_t maximumInstances = 64;
TRInstance* slots[maximumInstances];

int numberIn(const cJSON* root, const char* name, int unknown) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
    return cJSON_IsNumber(item) ? item->valueint : unknown;
}

// What may be ranked now: an instance that is not running, or whose last
// report was a failure, has no clock state however its last metadata read.
// (A record's quality reads as a failure report until the first report.)
Candidate candidateOf(const InstanceRecord& record) {
    Candidate c = record.ranking;
    c.label = record.label;
    const bool failed = record.failureReports > 0 && isFailureReport(record.quality);
    const bool running = record.started && !failed;
    c.slave = running && record.portState == "SLAVE";
    if (!running) c.state = ClockState::none;
    const std::vector<long long> offsets(record.recentOffsetsNs.begin(),
                                         record.recentOffsetsNs.end());
    c.spreadNs = offsetSpread(offsets);
    return c;
}

// Recorded under the instance that gained or lost the selection, so that a
// record's picture shows the change in that instance's row.
void recordSelection(const std::string& instance, bool selected, const std::string& reason) {
    CallRecorder& recorder = CallRecorder::get();
    if (!recorder.active() || instance.empty()) return;
    try {
        RecordValues values;
        values.flag("selected", selected).text("reason", reason);
        recorder.record(instance, "selection", values);
    } catch (const std::exception&) {
        recorder.noteLost();
    }
}

}  // namespace

bool isFailureReport(const TRQuality& q) {
    return q.instanceAccuracy == -2.0 && q.slaveClockAccuracy == -2.0 && q.deviation == -2.0;
}

InstanceRegistry& InstanceRegistry::get() {
    static InstanceRegistry registry;
    return registry;
}

InstanceRecord* InstanceRegistry::add(const std::string& label, const std::string& configuration) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (records_.size() == maximumInstances) return nullptr;
    records_.emplace_back();
    records_.back().slot = &slots[records_.size() - 1];
    records_.back().label = label;
    records_.back().configuration = configuration;
    return &records_.back();
}

InstanceRecord* InstanceRegistry::find(const void* trInstanceId) {
    for (InstanceRecord& record : records_) {
        if (static_cast<const void*>(record.slot) == trInstanceId) return &record;
    }
    return nullptr;
}

void InstanceRegistry::reselect() {
    std::vector<Candidate> candidates;
    for (const InstanceRecord& record : records_) candidates.push_back(candidateOf(record));
    const std::string previous = selector_.selectedLabel();
    const Selector::Decision decision =
        selector_.update(candidates, std::chrono::steady_clock::now(), logTimeOfDay());
    selected_ = decision.selected >= 0 ? &records_[decision.selected] : nullptr;
    if (!decision.changed) return;
    logLine("host", "selection", decision.reason);
    recordSelection(previous, false, decision.reason);
    recordSelection(selector_.selectedLabel(), true, decision.reason);
}

void InstanceRegistry::noteOffset(InstanceRecord& record, int64_t offsetNs) {
    record.recentOffsetsNs.push_back(offsetNs);
    while (record.recentOffsetsNs.size() > spreadSamples) record.recentOffsetsNs.pop_front();
}

// Unknown numbers rank worst.  A new grandmaster's offsets are not the
// old one's: the spread starts again.
void InstanceRegistry::noteMetaData(InstanceRecord& record) {
    cJSON* root = cJSON_Parse(record.metaData.c_str());
    Candidate& c = record.ranking;
    const cJSON* state = cJSON_GetObjectItemCaseSensitive(root, "clockState");
    c.state = clockStateFromName(cJSON_IsString(state) ? state->valuestring : "");
    c.priority1 = numberIn(root, "grandmasterPriority1", 255);
    c.clockClass = numberIn(root, "clockClass", 255);
    c.clockAccuracy = numberIn(root, "grandmasterClockAccuracy", 255);
    c.offsetScaledLogVariance = numberIn(root, "grandmasterOffsetScaledLogVariance", 0xFFFF);
    c.priority2 = numberIn(root, "grandmasterPriority2", 255);
    c.stepsRemoved = numberIn(root, "stepsRemoved", 0xFFFF);
    const cJSON* identity = cJSON_GetObjectItemCaseSensitive(root, "grandmasterIdentity");
    const std::string grandmaster = cJSON_IsString(identity) ? identity->valuestring : "";
    if (grandmaster != record.rankedGrandmaster) record.recentOffsetsNs.clear();
    record.rankedGrandmaster = grandmaster;
    cJSON_Delete(root);
}

}  // namespace refhost
