// Rendering the instances as a table or as JSON.
#include "tools/marlet_status/status_report.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <new>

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
    std::string text = std::to_string(*instance.status.lastOffsetNs) + " ns";
    if (instance.deviation >= 0.0) {
        char deviation[32];
        std::snprintf(deviation, sizeof deviation, " +/- %.3g", instance.deviation);
        text += deviation;
    }
    return text;
}

std::string ageOf(const InstanceView& instance) {
    if (!instance.ageSeconds) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", *instance.ageSeconds);
    return text;
}

std::string row(const std::vector<std::string>& cells) {
    static const int widths[] = {-10, 5, -14, -9, -24, -24, 8, 8};
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        char cell[128];
        std::snprintf(cell, sizeof cell, "%*s", widths[i], cells[i].c_str());
        line += (i == 0 ? "" : " ") + std::string(cell);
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
    std::string table = row({"INTERFACE", "INST", " PORT", "STATE", "GRANDMASTER",
                             "OFFSET +/- DEVIATION", "AGE", "SAMPLES"});
    for (const InstanceView& instance : instances) {
        const ptpd::JsonStatus& status = instance.status;
        table += row({status.interface, std::to_string(status.rpcServerInst), portOf(instance),
                      clockStateOf(instance),
                      status.grandmaster.identity.empty() ? "-" : status.grandmaster.identity,
                      offsetOf(instance), ageOf(instance),
                      std::to_string(status.counters.samplesRelayed)});
    }
    return table;
}

std::string renderJson(const std::string& runDirectory, const std::vector<InstanceView>& instances) {
    cJSON* root = checked(cJSON_CreateObject());
    cJSON_AddStringToObject(root, "runDirectory", runDirectory.c_str());
    cJSON_AddBoolToObject(root, "synchronized",
                          std::any_of(instances.begin(), instances.end(), isSynchronized));
    cJSON* list = cJSON_AddArrayToObject(root, "instances");
    for (const InstanceView& instance : instances) cJSON_AddItemToArray(list, instanceJson(instance));
    char* text = cJSON_Print(root);
    cJSON_Delete(root);
    if (text == nullptr) throw std::bad_alloc();
    std::string json = std::string(text) + "\n";
    cJSON_free(text);
    return json;
}

}  // namespace marletstatus
