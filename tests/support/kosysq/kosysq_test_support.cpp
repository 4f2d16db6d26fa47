// Helpers shared by the standard-directory tests.
#include "tests/support/kosysq/kosysq_test_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "marlet/koerr_json.h"
#include "support/kosysq/allocator.h"

namespace kosysqtest {

// Supplies expected values, readers for JSON details, and control over the allocator's gate. The
// defaults sit in a function-local static, so file-level constants of other test files can use
// them during their own initialization, and repeated calls refer to the same vector. The gate is a
// plain function, so the chosen request and the running count are file-level state shared by every
// FailingAllocation.
const std::vector<std::pair<std::string, std::string>>& expectedDirectoryDefaults() {
    static const std::vector<std::pair<std::string, std::string>> defaults = {
        {"prefixdir", "/usr"},
        {"execprefixdir", "/usr"},
        {"bindir", "/usr/bin"},
        {"sbindir", "/usr/sbin"},
        {"libdir", "/usr/lib"},
        {"lib32dir", "/usr/lib"},
        {"lib64dir", "/usr/lib64"},
        {"nativelibdir", "/usr/lib64"},
        {"multiarchlibdir", "/usr/lib/x86_64-linux-gnu"},
        {"libexecdir", "/usr/libexec"},
        {"sharedstatedir", "/var/lib"},
        {"datarootdir", "/usr/share"},
        {"datadir", "/usr/share"},
        {"sysconfdir", "/etc"},
        {"localstatedir", "/var"},
        {"runstatedir", "/var/run"},
        {"includedir", "/usr/include"},
        {"docdir", "/usr/share/doc"},
        {"initddir", "/etc/init.d"},
    };
    return defaults;
}

std::string memberText(const char* json, const char* key) {
    if (json == nullptr) return "<absent>";
    char* value = koerr_jsonFindKey(json, key);
    if (value == nullptr || *value != '"') return "<absent>";
    size_t length = 0;
    char* raw = koerr_jsonGetString(value, "", &length, nullptr);
    std::string decoded(length + 1, '\0');
    koerr_jsonDecode(raw, length, &decoded[0]);
    // Going through c_str() ends the result at the first NUL and so drops the spare byte allocated
    // above.
    return decoded.c_str();
}

namespace {

// Replaces the raw value of every "key":"..." member, nested ones too.
void elide(std::string& text, const char* key) {
    std::string marker = std::string("\"") + key + "\":\"";
    size_t at = 0;
    while ((at = text.find(marker, at)) != std::string::npos) {
        size_t start = at + marker.size();
        size_t end = start;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        // The scan above steps over escapes in pairs, so in a\"b the inner quote does not end the
        // value. A text that breaks off after a backslash leaves end one past the size, which
        // replace() cuts to what is there.
        text.replace(start, end - start, "...");
        // Continues behind the marker; searching from its start again would find the same member
        // forever.
        at = start;
    }
}

int failingRequest = FailingAllocation::never;
int requestCount = 0;

// Returning false refuses the request. The count is compared before it is raised, so the first
// request is number 0, and never (-1) matches none.
bool countingGate() { return requestCount++ != failingRequest; }

}  // namespace

std::string elided(const char* json, const char* firstKey, const char* secondKey) {
    if (json == nullptr) return "<none>";
    std::string text(json);
    elide(text, firstKey);
    if (secondKey != nullptr) elide(text, secondKey);
    return text;
}

// Restarts the numbering with each object. Objects must not be nested, since the inner one's end
// removes the gate for the outer one too.
FailingAllocation::FailingAllocation(int request) {
    failingRequest = request;
    requestCount = 0;
    kosysq::Allocator::setGate(countingGate);
}

FailingAllocation::~FailingAllocation() {
    kosysq::Allocator::setGate(nullptr);
    // The count stays as it was, so requests() can still be read after the object is gone.
    failingRequest = never;
}

int FailingAllocation::requests() { return requestCount; }

}  // namespace kosysqtest
