// Reading the restart policy from the host configuration.
#include "tools/reference_host/restart_policy.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>

namespace refhost {
namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool readSeconds(const cJSON* item, double lowest, double highest, double* value,
                 std::string* error) {
    const bool ok = cJSON_IsNumber(item) && std::isfinite(item->valuedouble) &&
                    item->valuedouble >= lowest && item->valuedouble <= highest;
    if (!ok) {
        *error = std::string("\"restart\": \"") + item->string +
                 "\" must be a number of seconds from " + number(lowest) + " to " + number(highest);
        return false;
    }
    *value = item->valuedouble;
    return true;
}

bool readBurst(const cJSON* item, int* burst, std::string* error) {
    const bool ok = cJSON_IsNumber(item) && std::isfinite(item->valuedouble) &&
                    item->valuedouble >= 1 && item->valuedouble <= largestRestartBurst &&
                    item->valuedouble == std::floor(item->valuedouble);
    if (!ok) {
        *error = "\"restart\": \"burst\" must be a whole number from 1 to " +
                 std::to_string(largestRestartBurst);
        return false;
    }
    *burst = static_cast<int>(item->valuedouble);
    return true;
}

bool readMember(const cJSON* item, RestartPolicy* policy, std::string* error) {
    const std::string name = item->string;
    if (name == "initialDelaySeconds") {
        return readSeconds(item, shortestRestartDelaySeconds, longestRestartDelaySeconds,
                           &policy->initialDelaySeconds, error);
    }
    if (name == "maxDelaySeconds") {
        return readSeconds(item, shortestRestartDelaySeconds, longestRestartDelaySeconds,
                           &policy->maxDelaySeconds, error);
    }
    if (name == "intervalSeconds") {
        return readSeconds(item, shortestRestartIntervalSeconds, longestRestartIntervalSeconds,
                           &policy->intervalSeconds, error);
    }
    if (name == "burst") return readBurst(item, &policy->burst, error);
    *error = "\"restart\": unknown member \"" + name + "\"";
    return false;
}

}  // namespace

bool parseRestartPolicy(const cJSON* object, RestartPolicy* policy, std::string* error) {
    RestartPolicy read;
    for (const cJSON* item = object->child; item != nullptr; item = item->next) {
        if (cJSON_GetObjectItemCaseSensitive(object, item->string) != item) {
            *error = std::string("\"restart\": member \"") + item->string + "\" given twice";
            return false;
        }
        if (!readMember(item, &read, error)) return false;
    }
    if (read.maxDelaySeconds < read.initialDelaySeconds) {
        *error = "\"restart\": \"maxDelaySeconds\" (" + number(read.maxDelaySeconds) +
                 ") is shorter than \"initialDelaySeconds\" (" + number(read.initialDelaySeconds) +
                 ")";
        return false;
    }
    *policy = read;
    return true;
}

}  // namespace refhost
