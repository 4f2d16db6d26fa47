// Fuzz target for the daemon's command-line builder: the input is an
// instance's configuration text.  The vector must be well formed; when the
// builder accepts the text, the pairs after rpcServerInst are the
// configuration's members in document order followed by one default for
// every defaulted key not given; when it refuses the text, no vector is
// left.  The check reads the text with the same JSON library.
#include "plugin/subproc_argv.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "marlet/koerr_codes.h"
#include "support/daemon_keys/daemon_keys.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using daemonkeys::DaemonKey;
using plugin::createSubprocArgv;
using plugin::freeArgvStrings;

bool isKnownKey(const std::string& key) { return daemonkeys::findDaemonKey(key) != nullptr; }

bool isDefaulted(const DaemonKey& key) { return key.defaultRule != daemonkeys::DefaultRule::none; }

// Members the text gives, as the JSON library reads them: their number, or
// -1 when the document is not an object of known keys (the builder may
// then refuse it for a reason this check does not model).
int acceptedMembers(const char* text, std::set<std::string>* given) {
    cJSON* root = cJSON_Parse(text);
    if (root == nullptr) return -1;
    int count = 0;
    bool known = true;
    for (const cJSON* item = root->child; item != nullptr; item = item->next) {
        if (item->string == nullptr || !isKnownKey(item->string)) {
            known = false;
            break;
        }
        given->insert(item->string);
        ++count;
    }
    cJSON_Delete(root);
    return known ? count : -1;
}

void checkVector(char** argv, int32_t strings) {
    FUZZ_CHECK(argv != nullptr);
    for (int32_t i = 0; i < strings; ++i) FUZZ_CHECK(argv[i] != nullptr);
    FUZZ_CHECK(argv[strings] == nullptr);
    FUZZ_CHECK(std::strcmp(argv[0], "/opt/x/ptpd_wrapper") == 0);
    FUZZ_CHECK(std::strcmp(argv[1], "instID") == 0);
    FUZZ_CHECK(std::strcmp(argv[3], "rpcServerInst") == 0);
    FUZZ_CHECK(std::strcmp(argv[4], "7") == 0);
    FUZZ_CHECK(strings % 2 == 1);
    for (int32_t i = 5; i < strings; i += 2) FUZZ_CHECK(isKnownKey(argv[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    static int slot;
    koerr_Status status = KOERR_STATUS_INIT;
    char** argv = nullptr;
    int32_t result =
        createSubprocArgv(&argv, &slot, 7, text.c_str(), "/opt/x/ptpd_wrapper", &status);

    std::set<std::string> given;
    int members = text.c_str()[0] == '\0' ? 0 : acceptedMembers(text.c_str(), &given);
    if (result < 0) {
        FUZZ_CHECK(result == koapalerr_invalidParameter);
        FUZZ_CHECK(status.code == result);
        FUZZ_CHECK(argv == nullptr);
        FUZZ_CHECK(status.json == nullptr);
    } else {
        FUZZ_CHECK(status.code == 0);
        checkVector(argv, result);
        // Every member of the text, then a default for each key not given.
        FUZZ_CHECK(members >= 0);
        int defaults = 0;
        for (const DaemonKey& key : daemonkeys::daemonKeys) {
            defaults += isDefaulted(key) && given.count(key.name) == 0 ? 1 : 0;
        }
        FUZZ_CHECK(result == 5 + 2 * (members + defaults));
        freeArgvStrings(argv);
        std::free(argv);
    }
    return 0;
}
