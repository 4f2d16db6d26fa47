// Rendering and reading the daemon's JSON status with cJSON.
#include "tools/ptpd_wrapper/base/json_status.h"

#include <cjson/cJSON.h>
#include <time.h>

#include <memory>
#include <new>

#include "support/utc_text/utc_text.h"

namespace ptpd {
namespace {

// Lets JsonPtr free a whole tree through its root. Objects attached to that root belong to it and
// are handled as bare pointers, since a second owner would free them twice.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// cJSON signals a failed allocation with a null pointer. Turning that into an exception keeps a
// status with silently missing members from being rendered; the item is passed through so that
// calls can be nested.
cJSON* checked(cJSON* item) {
    if (item == nullptr) throw std::bad_alloc();
    return item;
}

// Empty text stands for "no value" and becomes null, which readText skips, so the member keeps its
// default when the status is read back.
void addText(cJSON* object, const char* name, const std::string& text) {
    checked(text.empty() ? cJSON_AddNullToObject(object, name)
                         : cJSON_AddStringToObject(object, name, text.c_str()));
}

// Integers up to 2^53 are exact in a JSON number as cJSON writes it; every
// count and nanosecond figure here stays far below that (monotonic time is
// the time since boot; wall times go as text).
template <typename Number>
void addNumber(cJSON* object, const char* name, const std::optional<Number>& value) {
    // An unset value becomes null and a set zero becomes 0, so a reader can tell "not known" from
    // a measured zero offset.
    checked(value ? cJSON_AddNumberToObject(object, name, static_cast<double>(*value))
                  : cJSON_AddNullToObject(object, name));
}

// For plain values, which are never null. It must stay below the optional overload: the call
// inside finds that one because it is already declared and more specialized, and would otherwise
// pick this template again.
template <typename Number>
void addNumber(cJSON* object, const char* name, Number value) {
    addNumber(object, name, std::optional<Number>(value));
}

// Returns an object that no JsonPtr holds; renderJsonStatus hands it to the root, which then frees
// it.
cJSON* renderGrandmaster(const GrandmasterStatus& grandmaster) {
    cJSON* object = checked(cJSON_CreateObject());
    addText(object, "identity", grandmaster.identity);
    addNumber(object, "clockClass", grandmaster.clockClass);
    addNumber(object, "clockAccuracy", grandmaster.clockAccuracy);
    addNumber(object, "offsetScaledLogVariance", grandmaster.offsetScaledLogVariance);
    addNumber(object, "stepsRemoved", grandmaster.stepsRemoved);
    return object;
}

// Counters are plain numbers, so one that has not counted yet shows as 0, not null. A new counter
// needs a line here, one in parseJsonStatus and one in the operator== of StatusCounters.
cJSON* renderCounters(const StatusCounters& counters) {
    cJSON* object = checked(cJSON_CreateObject());
    addNumber(object, "samplesRelayed", counters.samplesRelayed);
    addNumber(object, "qualityReports", counters.qualityReports);
    addNumber(object, "hostCallsFailed", counters.hostCallsFailed);
    addNumber(object, "ptp4lRestarts", counters.ptp4lRestarts);
    addNumber(object, "staleSamplesDropped", counters.staleSamplesDropped);
    addNumber(object, "metaDataUpdates", counters.metaDataUpdates);
    addNumber(object, "selectionCalls", counters.selectionCalls);
    addNumber(object, "samplesDropped", counters.samplesDropped);
    return object;
}

// The monotonic time alone decides whether there is a sample: without it the member is null, even
// if a wall time is set.
cJSON* renderLastSample(const JsonStatus& status) {
    if (!status.lastSampleMonotonicNs) return checked(cJSON_CreateNull());
    cJSON* object = checked(cJSON_CreateObject());
    addText(object, "wallTime", status.lastSampleWallTime);
    addNumber(object, "monotonicNs", status.lastSampleMonotonicNs);
    return object;
}

// The lookup gives null for a missing member and also when object itself is null, and
// cJSON_IsString is false for null, so callers need not check nested objects first. The text is
// copied because the tree is freed when parsing ends.
void readText(const cJSON* object, const char* name, std::string* text) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (cJSON_IsString(item)) *text = item->valuestring;
}

template <typename Number>
void readNumber(const cJSON* object, const char* name, std::optional<Number>* value) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    // cJSON keeps the number as a double; for an integer target the cast drops any fraction, so
    // 6.9 reads as 6.
    if (cJSON_IsNumber(item)) *value = static_cast<Number>(item->valuedouble);
}

// Goes through an optional to learn whether a number was there at all: a missing or null
// syncIntervalSeconds leaves the default 1.0 in place instead of becoming 0.
template <typename Number>
void readNumber(const cJSON* object, const char* name, Number* value) {
    std::optional<Number> read;
    readNumber(object, name, &read);
    if (read) *value = *read;
}

}  // namespace

std::string jsonStatusPath(const std::string& runDirectory, const std::string& key) {
    return runDirectory + "/" + key + ".json";
}

// Builds the whole tree, then prints it; members appear in the order they are added. The names are
// repeated as literals in parseJsonStatus, so a renamed member has to change in both, or it
// silently reads back as its default.
std::string renderJsonStatus(const JsonStatus& status) {
    JsonPtr root(checked(cJSON_CreateObject()));
    cJSON* object = root.get();
    addText(object, "key", status.key);
    addText(object, "interface", status.interface);
    addText(object, "statusFile", status.statusFile);
    addNumber(object, "rpcServerInst", status.rpcServerInst);
    addText(object, "instID", status.instID);
    addNumber(object, "pid", status.pid);
    addText(object, "engine", status.engine);
    addText(object, "startTime", status.startTime);
    addNumber(object, "syncIntervalSeconds", status.syncIntervalSeconds);
    addText(object, "portState", status.portState);
    addText(object, "clockState", status.clockState);
    addText(object, "reason", status.reason);
    addText(object, "lastReason", status.lastReason);
    addText(object, "stall", status.stall);
    // The root takes ownership of the new object here, so it must not be deleted separately.
    cJSON_AddItemToObject(object, "grandmaster", renderGrandmaster(status.grandmaster));
    addNumber(object, "lastOffsetNs", status.lastOffsetNs);
    addNumber(object, "meanPathDelayNs", status.meanPathDelayNs);
    addText(object, "leapPending", status.leapPending);
    addNumber(object, "currentUtcOffset", status.currentUtcOffset);
    cJSON_AddItemToObject(object, "lastSample", renderLastSample(status));
    cJSON_AddItemToObject(object, "counters", renderCounters(status.counters));
    // Three outcomes: true, false, or null while the host's choice is not known.
    checked(status.selectedByHost
                ? cJSON_AddBoolToObject(object, "selectedByHost", *status.selectedByHost)
                : cJSON_AddNullToObject(object, "selectedByHost"));
    addText(object, "managementSocket", status.managementSocket);
    addNumber(object, "updatedMonotonicNs", status.updatedMonotonicNs);
    // cJSON allocates this text, so it is copied into a string and given back with cJSON_free,
    // which matches the allocator cJSON uses.
    char* text = cJSON_Print(object);
    if (text == nullptr) throw std::bad_alloc();
    std::string rendered = std::string(text) + "\n";
    cJSON_free(text);
    return rendered;
}

bool parseJsonStatus(const std::string& text, JsonStatus* status, std::string* error) {
    JsonPtr root(cJSON_Parse(text.c_str()));
    // The root is null when the text does not parse, and cJSON_IsObject is false for null, so
    // broken JSON and valid JSON such as "[1]" end in the same message.
    if (!cJSON_IsObject(root.get())) {
        *error = "not a JSON object";
        return false;
    }
    const cJSON* object = root.get();
    // Starts from the defaults and replaces *status only at the end, so a failed parse leaves the
    // caller's status as it was and a successful one keeps nothing of its old values.
    JsonStatus read;
    readText(object, "key", &read.key);
    readText(object, "interface", &read.interface);
    readText(object, "statusFile", &read.statusFile);
    readNumber(object, "rpcServerInst", &read.rpcServerInst);
    readText(object, "instID", &read.instID);
    readNumber(object, "pid", &read.pid);
    readText(object, "engine", &read.engine);
    readText(object, "startTime", &read.startTime);
    readNumber(object, "syncIntervalSeconds", &read.syncIntervalSeconds);
    readText(object, "portState", &read.portState);
    readText(object, "clockState", &read.clockState);
    readText(object, "reason", &read.reason);
    readText(object, "lastReason", &read.lastReason);
    readText(object, "stall", &read.stall);
    // May be null, or not an object; the readers then find no members and the grandmaster fields
    // stay unset.
    const cJSON* grandmaster = cJSON_GetObjectItemCaseSensitive(object, "grandmaster");
    readText(grandmaster, "identity", &read.grandmaster.identity);
    readNumber(grandmaster, "clockClass", &read.grandmaster.clockClass);
    readNumber(grandmaster, "clockAccuracy", &read.grandmaster.clockAccuracy);
    readNumber(grandmaster, "offsetScaledLogVariance", &read.grandmaster.offsetScaledLogVariance);
    readNumber(grandmaster, "stepsRemoved", &read.grandmaster.stepsRemoved);
    readNumber(object, "lastOffsetNs", &read.lastOffsetNs);
    readNumber(object, "meanPathDelayNs", &read.meanPathDelayNs);
    readText(object, "leapPending", &read.leapPending);
    readNumber(object, "currentUtcOffset", &read.currentUtcOffset);
    // Before the first sample this is a JSON null without members, so both sample fields keep
    // their empty defaults.
    const cJSON* sample = cJSON_GetObjectItemCaseSensitive(object, "lastSample");
    readText(sample, "wallTime", &read.lastSampleWallTime);
    readNumber(sample, "monotonicNs", &read.lastSampleMonotonicNs);
    const cJSON* counters = cJSON_GetObjectItemCaseSensitive(object, "counters");
    readNumber(counters, "samplesRelayed", &read.counters.samplesRelayed);
    readNumber(counters, "qualityReports", &read.counters.qualityReports);
    readNumber(counters, "hostCallsFailed", &read.counters.hostCallsFailed);
    readNumber(counters, "ptp4lRestarts", &read.counters.ptp4lRestarts);
    readNumber(counters, "staleSamplesDropped", &read.counters.staleSamplesDropped);
    readNumber(counters, "metaDataUpdates", &read.counters.metaDataUpdates);
    readNumber(counters, "selectionCalls", &read.counters.selectionCalls);
    readNumber(counters, "samplesDropped", &read.counters.samplesDropped);
    const cJSON* selected = cJSON_GetObjectItemCaseSensitive(object, "selectedByHost");
    // Left unset for null or another type, so "not known" survives the round trip instead of
    // turning into false.
    if (cJSON_IsBool(selected)) read.selectedByHost = cJSON_IsTrue(selected);
    readText(object, "managementSocket", &read.managementSocket);
    readNumber(object, "updatedMonotonicNs", &read.updatedMonotonicNs);
    *status = std::move(read);
    return true;
}

std::string wallTimeNow() { return wallTimeText(wallNanosNow()); }

// This clock can be set and may jump in either direction, so take differences between times from
// monotonicNanosNow instead.
int64_t wallNanosNow() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Widened before multiplying, as the product soon outgrows 32 bits: 3 s and 500 ns give
    // 3000000500.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string wallTimeText(int64_t wallNanos) { return timetext::utcText(wallNanos); }

// Not affected by setting the wall clock, but its zero point is particular to the running system:
// values compare only within one boot of one machine.
int64_t monotonicNanosNow() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace ptpd
