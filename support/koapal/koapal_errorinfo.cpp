// The error-info record: preparing it, and storing a failure under the
// first-error-wins rule with its text fields cut to their fixed sizes.
#include "support/koapal/koapal_errorinfo.h"

#include <cstring>

namespace {

constexpr size_t componentField = sizeof(tErrorInfo::component);
constexpr size_t fileField = sizeof(tErrorInfo::file);
// An over-long path keeps its start and its end (the file name) around "..".
constexpr size_t fileHead = 49;
constexpr size_t fileTail = 49;
constexpr char fileGap[] = "..";

bool mayReplace(int64_t stored, int64_t code) {
    if (stored == 0) return code != 0;
    return stored > 0 && code < 0;
}

// Like strncpy into the field, keeping its last byte for the zero: the
// rest of the field is zero-filled.
void copyField(char* field, size_t fieldSize, const char* text) {
    size_t length = strnlen(text, fieldSize - 1);
    std::memcpy(field, text, length);
    std::memset(field + length, 0, fieldSize - length);
}

void abbreviatePath(char* field, const char* path, size_t length) {
    std::memcpy(field, path, fileHead);
    std::memcpy(field + fileHead, fileGap, sizeof fileGap - 1);
    std::memcpy(field + fileHead + sizeof fileGap - 1, path + length - fileTail, fileTail);
    field[fileHead + sizeof fileGap - 1 + fileTail] = '\0';
}

}  // namespace

void koapal_initErrorInfo(tErrorInfo* info) {
    info->size = koapal_errorInfoSize;
    info->code = 0;
    info->component[0] = '\0';
    info->file[0] = '\0';
    info->line = 0;
    info->detail = 0;
}

bool koapal_recordError(tErrorInfo* info, int64_t code, const char* component, const char* file,
                        int64_t line) {
    if (!mayReplace(info->code, code)) return false;
    info->code = code;
    // A record from an older, smaller layout has no room for the text fields.
    if (info->size < koapal_errorInfoSize) return true;

    copyField(info->component, componentField, component);
    copyField(info->file, fileField, file);
    size_t fileLength = std::strlen(file);
    if (fileLength > fileField - 1) abbreviatePath(info->file, file, fileLength);
    info->line = line;
    info->detail = 0;
    return true;
}
