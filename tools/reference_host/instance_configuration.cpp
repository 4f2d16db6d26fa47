// The statusFile member is added to the text itself, just before the
// object's closing brace, rather than by printing a parsed tree again: the
// plug-in then receives every other member exactly as the user wrote it.
#include "tools/reference_host/instance_configuration.h"

#include <cjson/cJSON.h>

#include <cctype>
#include <memory>

#include "support/daemon_keys/daemon_keys.h"

namespace refhost {
namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

std::string fileNamePart(const std::string& interface) {
    std::string part = interface;
    for (char& c : part) {
        const bool safe =
            std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        if (!safe) c = '_';
    }
    return part;
}

std::string quoted(const std::string& text) {
    Json string(cJSON_CreateString(text.c_str()), cJSON_Delete);
    char* printed = string ? cJSON_PrintUnformatted(string.get()) : nullptr;
    const std::string result = printed != nullptr ? printed : "\"\"";
    cJSON_free(printed);
    return result;
}

}  // namespace

std::string interfaceOf(const std::string& configuration) {
    Json root(cJSON_Parse(configuration.c_str()), cJSON_Delete);
    const cJSON* interface = cJSON_GetObjectItemCaseSensitive(root.get(), "interface");
    const bool named = cJSON_IsString(interface) && interface->valuestring[0] != '\0';
    return named ? interface->valuestring : daemonkeys::defaultTextOf("interface");
}

std::string withStatusFile(const std::string& configuration, const std::string& statusDir,
                           int number) {
    const char* end = nullptr;
    Json root(cJSON_ParseWithOpts(configuration.c_str(), &end, false), cJSON_Delete);
    const bool hasStatusFile =
        cJSON_GetObjectItemCaseSensitive(root.get(), "statusFile") != nullptr;
    if (!cJSON_IsObject(root.get()) || hasStatusFile) return configuration;
    // end is just past the object's closing brace.
    const size_t closingBrace = static_cast<size_t>(end - configuration.c_str()) - 1;
    const std::string path = daemonkeys::statusFilePath(
        statusDir, fileNamePart(interfaceOf(configuration)), std::to_string(number));
    return configuration.substr(0, closingBrace) + (root->child != nullptr ? ", " : "") +
           "\"statusFile\": " + quoted(path) + configuration.substr(closingBrace);
}

}  // namespace refhost
