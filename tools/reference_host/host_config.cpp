// Parsing the host configuration file.
#include "tools/reference_host/host_config.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/reference_host/host_options.h"
#include "tools/reference_host/selection.h"

namespace refhost {
namespace {

using JsonPointer = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

bool readText(const cJSON* item, std::optional<std::string>* value, std::string* error) {
    if (!cJSON_IsString(item) || item->valuestring[0] == '\0') {
        *error = std::string("\"") + item->string + "\" must be a non-empty text";
        return false;
    }
    *value = item->valuestring;
    return true;
}

bool readDuration(const cJSON* item, HostConfig* config, std::string* error) {
    const bool ok = cJSON_IsNumber(item) && std::isfinite(item->valuedouble) &&
                    item->valuedouble >= 0.0 && item->valuedouble <= maximumDurationSeconds;
    if (!ok) {
        *error = "\"duration\" must be a number of seconds from 0 to " +
                 std::to_string(static_cast<long long>(maximumDurationSeconds));
        return false;
    }
    config->durationSeconds = item->valuedouble;
    return true;
}

bool readInstances(const cJSON* item, HostConfig* config, std::string* error) {
    if (!cJSON_IsArray(item)) {
        *error = "\"instances\" must be an array of instance configurations";
        return false;
    }
    if (item->child == nullptr) {
        *error = "\"instances\" is empty: name at least one instance";
        return false;
    }
    int number = 0;
    for (const cJSON* instance = item->child; instance != nullptr; instance = instance->next) {
        ++number;
        if (!cJSON_IsObject(instance)) {
            *error = "instance " + std::to_string(number) + " in \"instances\" is not an object";
            return false;
        }
        char* text = cJSON_PrintUnformatted(instance);
        if (text == nullptr) {
            *error = "out of memory";
            return false;
        }
        config->instances.push_back(text);
        cJSON_free(text);
    }
    return true;
}

bool readRestart(const cJSON* item, HostConfig* config, std::string* error) {
    if (cJSON_IsBool(item)) {
        config->restart = cJSON_IsTrue(item);
        return true;
    }
    if (!cJSON_IsObject(item)) {
        *error = "\"restart\" must be true, false or an object";
        return false;
    }
    RestartPolicy policy;
    if (!parseRestartPolicy(item, &policy, error)) return false;
    config->restart = true;
    config->restartPolicy = policy;
    return true;
}

// {"holdSeconds": N}: how long a better challenger of the same clock state
// and class must rank better before the host selects it.
bool readSelection(const cJSON* item, HostConfig* config, std::string* error) {
    if (!cJSON_IsObject(item)) {
        *error = "\"selection\" must be an object";
        return false;
    }
    for (const cJSON* member = item->child; member != nullptr; member = member->next) {
        if (std::strcmp(member->string, "holdSeconds") != 0) {
            *error = std::string("\"selection\": unknown member \"") + member->string + "\"";
            return false;
        }
        if (cJSON_GetObjectItemCaseSensitive(item, member->string) != member) {
            *error = "\"selection\": member \"holdSeconds\" given twice";
            return false;
        }
        const bool ok = cJSON_IsNumber(member) && std::isfinite(member->valuedouble) &&
                        member->valuedouble >= Selector::minimumHoldSeconds &&
                        member->valuedouble <= Selector::maximumHoldSeconds;
        if (!ok) {
            *error = "\"selection\": \"holdSeconds\" must be a number of seconds from " +
                     std::to_string(static_cast<long long>(Selector::minimumHoldSeconds)) + " to " +
                     std::to_string(static_cast<long long>(Selector::maximumHoldSeconds));
            return false;
        }
        config->selectionHoldSeconds = member->valuedouble;
    }
    return true;
}

bool readMember(const cJSON* item, HostConfig* config, std::string* error) {
    const std::string name = item->string;
    if (name == "library") return readText(item, &config->library, error);
    if (name == "statusDir") return readText(item, &config->statusDir, error);
    if (name == "chronySocket") return readText(item, &config->chronySocket, error);
    if (name == "leapSecondsFile") return readText(item, &config->leapSecondsFile, error);
    if (name == "duration") return readDuration(item, config, error);
    if (name == "instances") return readInstances(item, config, error);
    if (name == "restart") return readRestart(item, config, error);
    if (name == "selection") return readSelection(item, config, error);
    if (name == "allowSimulatedTime") {
        if (!cJSON_IsBool(item)) {
            *error = "\"allowSimulatedTime\" must be true or false";
            return false;
        }
        config->allowSimulatedTime = cJSON_IsTrue(item);
        return true;
    }
    *error = "unknown member \"" + name + "\"";
    return false;
}

}  // namespace

bool parseHostConfig(const std::string& text, HostConfig* config, std::string* error) {
    JsonPointer root(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    if (!root || !cJSON_IsObject(root.get())) {
        *error = "not a JSON object";
        return false;
    }
    *config = HostConfig{};
    for (const cJSON* item = root->child; item != nullptr; item = item->next) {
        for (const cJSON* earlier = root->child; earlier != item; earlier = earlier->next) {
            if (std::strcmp(earlier->string, item->string) == 0) {
                *error = std::string("member \"") + item->string + "\" given twice";
                return false;
            }
        }
        if (!readMember(item, config, error)) return false;
    }
    if (cJSON_GetObjectItemCaseSensitive(root.get(), "instances") == nullptr) {
        *error = "no \"instances\": name at least one instance";
        return false;
    }
    return true;
}

}  // namespace refhost
