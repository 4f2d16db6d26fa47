// Conversion between a status's details and a platform tErrorInfo.
#include "support/kosysq/relocation_error_info.h"

#include <cstddef>

#include "marlet/koerr_details.h"
#include "marlet/koerr_json.h"

namespace kosysq {
namespace {

constexpr size_t componentRawLimit = sizeof(tErrorInfo::component) - 1;
constexpr size_t fileRawLimit = sizeof(tErrorInfo::file) - 1;
constexpr uint32_t detailsRoom = 256;

// Raw text of a string member, or an empty text when it is missing.
const char* rawMember(const char* json, const char* key, size_t* length) {
    const char* value = json != nullptr ? koerr_jsonFindKey(json, key) : nullptr;
    return koerr_jsonGetString(value, "", length, nullptr);
}

// The first characters of the raw text, unescaped.
void readHead(const char* json, const char* key, size_t limit, char* out) {
    size_t length = 0;
    const char* raw = rawMember(json, key, &length);
    if (length > limit) length = limit;
    koerr_jsonDecode(raw, length, out);
}

// The last characters of the raw text, unescaped; the cut moves forward
// past backslashes so that it never starts inside an escape.
void readTail(const char* json, const char* key, size_t limit, char* out) {
    size_t length = 0;
    const char* raw = rawMember(json, key, &length);
    if (length > limit) {
        raw += length - limit;
        length = limit;
        while (length > 0 && *raw == '\\') {
            ++raw;
            --length;
        }
    }
    koerr_jsonDecode(raw, length, out);
}

int readLine(const char* json) {
    const char* value = json != nullptr ? koerr_jsonFindKey(json, "line") : nullptr;
    return koerr_jsonGetInt(value, 0, nullptr);
}

}  // namespace

void recordStatusInErrorInfo(const koerr_Status& status, tErrorInfo* info) {
    char component[componentRawLimit + 1] = "";
    char file[fileRawLimit + 1] = "";
    readHead(status.json, "component", componentRawLimit, component);
    readTail(status.json, "file", fileRawLimit, file);
    koapal_recordError(info, status.code, component, file, readLine(status.json));
}

void applyErrorInfo(const tErrorInfo& info, koerr_Status* status) {
    if (info.code == 0) return;
    if (!koerr_setCode(status, static_cast<int32_t>(info.code))) return;
    if (info.file[0] != '\0') {
        char* position = koerr_reserve(status, detailsRoom);
        if (position != nullptr) position = koerr_jsonPutString(position, "file", info.file);
        if (position != nullptr) {
            koerr_jsonPutUInt(position, "line", static_cast<unsigned>(info.line));
        }
    }
    if (info.component[0] != '\0') {
        char* position = koerr_reserve(status, detailsRoom);
        if (position != nullptr) koerr_jsonPutString(position, "component", info.component);
    }
}

}  // namespace kosysq
