// Sorting metadata changes into facts and the rest.
#include "tools/ptpd_wrapper/base/metadata_pacer.h"

#include <cjson/cJSON.h>

#include <memory>

namespace ptpd {
namespace {

// The members whose change the host hears of at once: what it selects an
// instance by, and what it passes on (leap seconds, the UTC offset).
constexpr const char* factMembers[] = {"portState",
                                       "delayMechanism",
                                       "stall",
                                       "grandmasterIdentity",
                                       "clockClass",
                                       "grandmasterClockAccuracy",
                                       "grandmasterPriority1",
                                       "grandmasterPriority2",
                                       "grandmasterOffsetScaledLogVariance",
                                       "stepsRemoved",
                                       "grandmasterLost",
                                       "grandmasterLostAt",
                                       "lastGrandmaster",
                                       "currentUtcOffset",
                                       "currentUtcOffsetValid",
                                       "leap59",
                                       "leap61",
                                       "ptpTimescale",
                                       "timeTraceable",
                                       "frequencyTraceable",
                                       "clockState",
                                       "lastReason"};

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

bool sameMember(const cJSON* a, const cJSON* b, const char* name) {
    const cJSON* left = cJSON_GetObjectItemCaseSensitive(a, name);
    const cJSON* right = cJSON_GetObjectItemCaseSensitive(b, name);
    if (left == nullptr || right == nullptr) return left == right;
    return cJSON_Compare(left, right, 1) != 0;
}

}  // namespace

bool metaDataFactsDiffer(const std::string& a, const std::string& b) {
    if (a == b) return false;
    Json left(cJSON_Parse(a.c_str()));
    Json right(cJSON_Parse(b.c_str()));
    if (!cJSON_IsObject(left.get()) || !cJSON_IsObject(right.get())) return true;
    for (const char* name : factMembers) {
        if (!sameMember(left.get(), right.get(), name)) return true;
    }
    return false;
}

std::optional<std::string> MetaDataPacer::offer(const std::string& json, Clock::time_point now) {
    if (lastSent_ && json == *lastSent_) {
        // Back to what the host has: nothing is owed to it.
        pacer_.drop();
        return std::nullopt;
    }
    // The text held back offered again: it was no fact, so it goes when
    // due, and comparing it once more would only parse both texts again.
    if (pacer_.holding() && json == held_) return due(now);
    const bool fact = !lastSent_ || metaDataFactsDiffer(*lastSent_, json);
    if (!pacer_.offer(fact, now)) {
        held_ = json;
        return std::nullopt;
    }
    lastSent_ = json;
    return json;
}

std::optional<std::string> MetaDataPacer::due(Clock::time_point now) {
    if (!pacer_.due(now)) return std::nullopt;
    lastSent_ = held_;
    return held_;
}

}  // namespace ptpd
