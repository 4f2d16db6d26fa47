// Configuration checks: every member's key and JSON type from the key
// table, then the schema's "int" with an inclusive range, "string" with a
// list of allowed values, "bool".
#include "tools/reference_host/schema_check.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>

#include "support/daemon_keys/daemon_keys.h"

namespace refhost {
namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

std::string printed(const cJSON* value) {
    char* text = cJSON_PrintUnformatted(value);
    std::string result = text != nullptr ? text : "?";
    cJSON_free(text);
    return result;
}

std::string describeRange(const cJSON* range, const char* separator) {
    std::string text;
    for (const cJSON* item = range != nullptr ? range->child : nullptr; item; item = item->next) {
        if (!text.empty()) text += separator;
        text += printed(item);
    }
    return text;
}

bool checkInt(const char* name, const cJSON* value, const cJSON* range, std::string* problem) {
    const cJSON* low = cJSON_GetArrayItem(range, 0);
    const cJSON* high = cJSON_GetArrayItem(range, 1);
    const bool integral =
        cJSON_IsNumber(value) && std::floor(value->valuedouble) == value->valuedouble;
    if (integral && low && high && value->valuedouble >= low->valuedouble &&
        value->valuedouble <= high->valuedouble) {
        return true;
    }
    *problem = std::string(name) + " = " + printed(value) + " is not an integer in the range [" +
               describeRange(range, ", ") + "]";
    return false;
}

bool checkString(const char* name, const cJSON* value, const cJSON* range, std::string* problem) {
    if (cJSON_IsString(value)) {
        for (const cJSON* item = range ? range->child : nullptr; item; item = item->next) {
            if (cJSON_IsString(item) && std::string(item->valuestring) == value->valuestring) {
                return true;
            }
        }
    }
    *problem =
        std::string(name) + " = " + printed(value) + " is not one of " + describeRange(range, ", ");
    return false;
}

bool checkBool(const char* name, const cJSON* value, std::string* problem) {
    if (cJSON_IsBool(value)) return true;
    *problem = std::string(name) + " = " + printed(value) + " is not true or false";
    return false;
}

bool hasType(const cJSON* value, daemonkeys::JsonType type) {
    switch (type) {
    case daemonkeys::JsonType::string:
        return cJSON_IsString(value);
    case daemonkeys::JsonType::number:
        return cJSON_IsNumber(value);
    case daemonkeys::JsonType::boolean:
        return cJSON_IsBool(value);
    }
    return false;
}

const char* expectedType(daemonkeys::JsonType type) {
    switch (type) {
    case daemonkeys::JsonType::string:
        return "a string";
    case daemonkeys::JsonType::number:
        return "a number";
    case daemonkeys::JsonType::boolean:
        return "true or false";
    }
    return "?";
}

// The plug-in refuses a member outside its key table, or of another JSON
// type than its key's, with a bare -52005: the host names it instead.
bool checkKey(const cJSON* value, std::string* problem) {
    const daemonkeys::DaemonKey* key = daemonkeys::findDaemonKey(value->string);
    if (key == nullptr) {
        *problem = std::string(value->string) + " is not a configuration key";
        return false;
    }
    if (hasType(value, key->type)) return true;
    *problem =
        std::string(value->string) + " = " + printed(value) + " is not " + expectedType(key->type);
    return false;
}

bool checkMember(const cJSON* parameter, const cJSON* value, std::string* problem) {
    const char* name = value->string;
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(parameter, "dataType");
    const cJSON* range = cJSON_GetObjectItemCaseSensitive(parameter, "range");
    const std::string kind = cJSON_IsString(type) ? type->valuestring : "";
    if (kind == "int") return checkInt(name, value, range, problem);
    if (kind == "string") return checkString(name, value, range, problem);
    if (kind == "bool") return checkBool(name, value, problem);
    return true;
}

}  // namespace

bool checkConfiguration(const std::string& schemaText, const std::string& configuration,
                        std::string* problem) {
    Json schema(cJSON_Parse(schemaText.c_str()), cJSON_Delete);
    Json config(cJSON_Parse(configuration.c_str()), cJSON_Delete);
    if (!schema) {
        *problem = "the plug-in's parameter schema is not JSON";
        return false;
    }
    if (!config || !cJSON_IsObject(config.get())) {
        *problem = "the configuration is not a JSON object";
        return false;
    }
    for (const cJSON* member = config->child; member != nullptr; member = member->next) {
        if (!checkKey(member, problem)) return false;
        const cJSON* parameter = cJSON_GetObjectItemCaseSensitive(schema.get(), member->string);
        if (parameter != nullptr && !checkMember(parameter, member, problem)) return false;
    }
    return true;
}

}  // namespace refhost
