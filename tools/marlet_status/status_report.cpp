// Rendering the instances as a table or as JSON.
#include "tools/marlet_status/status_report.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

namespace marletstatus {
namespace {

std::string portOf(const InstanceView& instance) {
    if (instance.ended) return "ended";
    std::string state = instance.status.selectedByHost.value_or(false) ? "*" : " ";
    state += instance.status.portState;
    if (instance.stale) state += "?";
    return state;
}

std::string clockStateOf(const InstanceView& instance) {
    if (instance.ended || instance.status.clockState.empty()) return "-";
    return instance.status.clockState + (instance.stale ? "?" : "");
}

std::string offsetOf(const InstanceView& instance) {
    if (!instance.status.lastOffsetNs) return "-";
    return std::to_string(*instance.status.lastOffsetNs) + " ns";
}

std::string decimalOf(const std::optional<int>& value) {
    return value ? std::to_string(*value) : "-";
}

// As pmc writes clockAccuracy and offsetScaledLogVariance: "0x21", "0x4e5d".
std::string hexOf(const std::optional<int>& value, int digits) {
    if (!value) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(*value));
    return text;
}

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

std::string ageOf(const InstanceView& instance) {
    if (!instance.ageSeconds) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", *instance.ageSeconds);
    return text;
}

std::string row(const std::vector<std::string>& cells) {
    static const int widths[] = {-4, -10, -12, -14, -9, -18, 5, 4, 6, 12, 7, 7, 0};
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        char cell[4200];
        std::snprintf(cell, sizeof cell, "%*s", widths[i], cells[i].c_str());
        line += (i == 0 ? "" : " ") + std::string(cell);
        if (widths[i] == 0) break;  // the last column takes what it needs
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

cJSON* checked(cJSON* item) {
    if (item == nullptr) throw std::bad_alloc();
    return item;
}

cJSON* instanceJson(const InstanceView& instance) {
    cJSON* object = checked(cJSON_Parse(ptpd::renderJsonStatus(instance.status).c_str()));
    cJSON_AddStringToObject(object, "path", instance.path.c_str());
    cJSON_AddBoolToObject(object, "ended", instance.ended);
    cJSON_AddBoolToObject(object, "stale", instance.stale);
    if (instance.hostNumber != "-") {
        cJSON_AddNumberToObject(object, "hostNumber", std::stod(instance.hostNumber.substr(1)));
    } else {
        cJSON_AddNullToObject(object, "hostNumber");
    }
    if (instance.ageSeconds) {
        cJSON_AddNumberToObject(object, "ageSeconds", *instance.ageSeconds);
    } else {
        cJSON_AddNullToObject(object, "ageSeconds");
    }
    if (instance.deviation >= 0.0) {
        cJSON_AddNumberToObject(object, "deviation", instance.deviation);
    } else {
        cJSON_AddNullToObject(object, "deviation");
    }
    return object;
}

}  // namespace

std::string renderTable(const std::vector<InstanceView>& instances) {
    std::string table = row({"HOST", "INTERFACE", "KEY", " PORT", "STATE", "GRANDMASTER", "CLASS",
                             "ACC", "VAR", "OFFSET", "AGE", "SAMPLES", "STATUS FILE"});
    for (const InstanceView& instance : instances) {
        const ptpd::JsonStatus& status = instance.status;
        const ptpd::GrandmasterStatus& grandmaster = status.grandmaster;
        table +=
            row({instance.hostNumber, status.interface, orDash(status.key), portOf(instance),
                 clockStateOf(instance), orDash(grandmaster.identity),
                 decimalOf(grandmaster.clockClass), hexOf(grandmaster.clockAccuracy, 2),
                 hexOf(grandmaster.offsetScaledLogVariance, 4), offsetOf(instance), ageOf(instance),
                 std::to_string(status.counters.samplesRelayed), orDash(status.statusFile)});
    }
    return table;
}

std::string renderJson(const std::string& runDirectory,
                       const std::vector<InstanceView>& instances) {
    cJSON* root = checked(cJSON_CreateObject());
    cJSON_AddStringToObject(root, "runDirectory", runDirectory.c_str());
    cJSON_AddBoolToObject(root, "synchronized",
                          std::any_of(instances.begin(), instances.end(), isSynchronized));
    cJSON* list = cJSON_AddArrayToObject(root, "instances");
    for (const InstanceView& instance : instances)
        cJSON_AddItemToArray(list, instanceJson(instance));
    char* text = cJSON_Print(root);
    cJSON_Delete(root);
    if (text == nullptr) throw std::bad_alloc();
    std::string json = std::string(text) + "\n";
    cJSON_free(text);
    return json;
}

}  // namespace marletstatus
