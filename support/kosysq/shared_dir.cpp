// Reading and trimming the shared-directory file.
#include "support/kosysq/shared_dir.h"

#include <cctype>
#include <cstddef>

#include "support/kosysq/byte_buffer.h"
#include "support/kosysq/stdpath.h"
#include "support/kosysq/stdpath_util.h"

namespace kosysq {

const char sharedDirFile[] = "/etc/pelvane/share/share.dir";
const char sharedDirDefault[] = "/usr/local/pelvane/share";

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool isTrailingJunk(char c) { return c == '\0' || c == '/' || isSpace(c); }

// The text as a C string: anything after an inner NUL is not part of it.
std::string trimmed(const char* text, size_t length) {
    while (length > 0 && isTrailingJunk(text[length - 1])) --length;
    size_t start = 0;
    while (start < length && isSpace(text[start])) ++start;
    std::string result(text + start, length - start);
    return result.substr(0, result.find('\0'));
}

}  // namespace

std::string getKOSharedDirFrom(const char* path) {
    koerr_Status status = KOERR_STATUS_INIT;
    ByteBuffer content;
    readWholeFile(path, content, &status);
    bool read = status.code >= 0;
    if (status.json != nullptr) status.reallocate(&status, 0);
    if (!read) return sharedDirDefault;
    return trimmed(content.data(), content.size());
}

std::string getKOSharedDir() { return getKOSharedDirFrom(sharedDirFile); }

}  // namespace kosysq
