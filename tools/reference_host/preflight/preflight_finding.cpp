// Text and JSON forms of the preflight findings.
#include "tools/reference_host/preflight/preflight_finding.h"

#include <cjson/cJSON.h>

#include <memory>

namespace refhost::preflight {

const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::ok:
        return "ok";
    case Verdict::warning:
        return "warning";
    case Verdict::fail:
        return "fail";
    }
    return "fail";
}

Verdict overallVerdict(const std::vector<Finding>& findings) {
    Verdict worst = Verdict::ok;
    for (const Finding& finding : findings) {
        if (static_cast<int>(finding.verdict) > static_cast<int>(worst)) worst = finding.verdict;
    }
    return worst;
}

std::string renderText(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& finding : findings) {
        std::string verdict = verdictName(finding.verdict);
        verdict.resize(8, ' ');
        text += verdict + finding.scope + "  " + finding.check + ": " + finding.detail + "\n";
        if (!finding.fix.empty()) text += "        fix: " + finding.fix + "\n";
    }
    text += std::string("preflight: ") + verdictName(overallVerdict(findings)) + "\n";
    return text;
}

std::string renderJson(const std::vector<Finding>& findings) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(root.get(), "result", verdictName(overallVerdict(findings)));
    cJSON* list = cJSON_AddArrayToObject(root.get(), "findings");
    for (const Finding& finding : findings) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "scope", finding.scope.c_str());
        cJSON_AddStringToObject(item, "check", finding.check.c_str());
        cJSON_AddStringToObject(item, "verdict", verdictName(finding.verdict));
        cJSON_AddStringToObject(item, "detail", finding.detail.c_str());
        cJSON_AddStringToObject(item, "fix", finding.fix.c_str());
        cJSON_AddItemToArray(list, item);
    }
    char* printed = cJSON_PrintUnformatted(root.get());
    std::string text = printed ? printed : "{}";
    cJSON_free(printed);
    return text + "\n";
}

}  // namespace refhost::preflight
