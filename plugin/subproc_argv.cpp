// The PTP daemon's command line, built from an instance's JSON
// configuration: daemon path, instID, rpcServerInst, the configuration's
// pairs in document order, then the defaults of every key not given.
#include "plugin/subproc_argv.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>

#include "marlet/koerr_codes.h"
#include "support/daemon_keys/daemon_keys.h"
#include "support/kosysq/allocator.h"
#include "support/kosysq/product_paths.h"

namespace plugin {

namespace {

using kosysq::Allocator;

using daemonkeys::DaemonKey;
using daemonkeys::DefaultRule;
using daemonkeys::JsonType;
using daemonkeys::daemonKeyCount;
using daemonkeys::daemonKeys;

const char configFileName[] = "ptp.conf";
constexpr size_t interfaceNameLimit = 31;
constexpr size_t pathBufferSize = 256;

const DaemonKey* findKey(const char* name) {
    return name != nullptr ? daemonkeys::findDaemonKey(name) : nullptr;
}

bool typeMatches(JsonType type, const cJSON* item) {
    int itemType = item->type & 0xFF;
    switch (type) {
    case JsonType::string:
        return itemType == cJSON_String;
    case JsonType::number:
        return itemType == cJSON_Number;
    case JsonType::boolean:
        return itemType == cJSON_True || itemType == cJSON_False;
    }
    return false;
}

// The interface name lands in a file path the daemon writes as root; a
// real interface name never holds a slash.
bool acceptableValue(const DaemonKey& key, const cJSON* item) {
    if (std::strcmp(key.name, "interface") != 0) return true;
    return std::strchr(item->valuestring, '/') == nullptr;
}

// "directory/name", with no slash added after an empty directory or one
// that already ends with it; null for want of memory.
char* joinPath(const char* directory, const char* name) {
    size_t length = std::strlen(directory);
    bool separator = length > 0 && directory[length - 1] != '/';
    size_t size = length + (separator ? 1 : 0) + std::strlen(name) + 1;
    char* path = static_cast<char*>(Allocator::allocate(size));
    if (path != nullptr) {
        std::snprintf(path, size, "%s%s%s", directory, separator ? "/" : "", name);
    }
    return path;
}

class ArgvBuilder {
public:
    ArgvBuilder(char*** argv, koerr_Status* status) : argv_(argv), status_(status) {}

    bool start(const char* daemonPath);
    bool appendIdentity(void* trInstanceId, int32_t instance);
    void readConfiguration(const char* configuration);
    bool appendDefaults(void* trInstanceId);

    int32_t succeed() const { return entries_ - 1; }
    int32_t fail(int32_t code);

private:
    bool append(const char* name, const char* value);
    bool appendMember(const DaemonKey& key, const cJSON* item);
    bool appendDefault(const DaemonKey& key, void* trInstanceId);
    const char* statusInterface() const;
    void discard();

    char*** argv_;
    koerr_Status* status_;
    int32_t entries_ = 0;  // including the terminating null
    bool present_[daemonKeyCount] = {};
    char interfaceName_[interfaceNameLimit + 1] = "";
};

int32_t ArgvBuilder::fail(int32_t code) {
    koerr_setCode(status_, code);
    if (*argv_ != nullptr && entries_ > 0) discard();
    return status_->code;
}

void ArgvBuilder::discard() {
    freeArgvStrings(*argv_);
    Allocator::release(*argv_);
    *argv_ = nullptr;
    entries_ = 0;
}

bool ArgvBuilder::start(const char* daemonPath) {
    char** vector = static_cast<char**>(Allocator::allocate(2 * sizeof(char*)));
    *argv_ = vector;
    if (vector == nullptr) return false;
    vector[1] = nullptr;
    vector[0] = Allocator::duplicate(daemonPath);
    if (vector[0] == nullptr) return false;
    entries_ = 2;
    return true;
}

bool ArgvBuilder::append(const char* name, const char* value) {
    int32_t added = appendArgvPair(argv_, entries_, name, value);
    if (added < 0) return false;
    entries_ += added;
    return true;
}

bool ArgvBuilder::appendIdentity(void* trInstanceId, int32_t instance) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", reinterpret_cast<unsigned long>(trInstanceId));
    if (!append(daemonkeys::instanceIdName, text)) return false;
    std::snprintf(text, sizeof text, "%d", instance);
    return append(daemonkeys::instanceNumberName, text);
}

bool ArgvBuilder::appendMember(const DaemonKey& key, const cJSON* item) {
    char number[16];
    const char* value = item->valuestring;
    if (key.type == JsonType::number) {
        std::snprintf(number, sizeof number, "%d", item->valueint);
        value = number;
    } else if (key.type == JsonType::boolean) {
        value = (item->type & 0xFF) == cJSON_True ? "1" : "0";
    }
    if (!append(key.name, value)) return false;
    present_[&key - daemonKeys] = true;
    if (std::strcmp(key.name, "interface") == 0) {
        std::snprintf(interfaceName_, sizeof interfaceName_, "%s", value);
    }
    return true;
}

void ArgvBuilder::readConfiguration(const char* configuration) {
    if (configuration == nullptr || configuration[0] == '\0') return;
    cJSON* root = cJSON_Parse(configuration);
    if (root == nullptr) {
        koerr_setCode(status_, koapalerr_invalidParameter);
        return;
    }
    for (const cJSON* item = root->child; item != nullptr; item = item->next) {
        const DaemonKey* key = findKey(item->string);
        if (key == nullptr || !typeMatches(key->type, item) || !acceptableValue(*key, item)) {
            koerr_setCode(status_, koapalerr_invalidParameter);
            break;
        }
        if (!appendMember(*key, item)) {
            koerr_setCode(status_, koapalerr_memoryFull);
            break;
        }
    }
    cJSON_Delete(root);
}

// The interface's name, or the interface key's default when the
// configuration names none (or gives it empty).
const char* ArgvBuilder::statusInterface() const {
    return interfaceName_[0] != '\0' ? interfaceName_ : daemonkeys::defaultTextOf("interface");
}

bool ArgvBuilder::appendDefault(const DaemonKey& key, void* trInstanceId) {
    switch (key.defaultRule) {
    case DefaultRule::text:
        return append(key.name, key.defaultText);
    case DefaultRule::statusFilePath: {
        char instanceId[32];
        std::snprintf(instanceId, sizeof instanceId, "%lx",
                      reinterpret_cast<unsigned long>(trInstanceId));
        char path[pathBufferSize];
        daemonkeys::formatStatusFilePath(path, sizeof path, daemonkeys::defaultStatusDirectory,
                                         statusInterface(), instanceId);
        return append(key.name, path);
    }
    case DefaultRule::configFilePath: {
        char* path = joinPath(timeReferencesDir().c_str(), configFileName);
        bool appended = path != nullptr && append(key.name, path);
        Allocator::release(path);
        return appended;
    }
    case DefaultRule::none:
        return true;
    }
    return true;
}

bool ArgvBuilder::appendDefaults(void* trInstanceId) {
    for (size_t i = 0; i < daemonKeyCount; ++i) {
        if (present_[i]) continue;
        if (!appendDefault(daemonKeys[i], trInstanceId)) return false;
    }
    return true;
}

int32_t buildArgv(char*** argv, void* trInstanceId, int32_t instance, const char* configuration,
                  const char* daemonPath, koerr_Status* status) {
    if (status->code < 0) return status->code;
    if (argv == nullptr || daemonPath == nullptr) {
        koerr_setCode(status, koapalerr_invalidParameter);
        return status->code;
    }
    ArgvBuilder builder(argv, status);
    if (!builder.start(daemonPath)) {
        // A vector whose path could not be copied stays for the caller,
        // who frees it like any other.
        koerr_setCode(status, koapalerr_memoryFull);
        return status->code;
    }
    if (!builder.appendIdentity(trInstanceId, instance)) return builder.fail(koapalerr_memoryFull);
    builder.readConfiguration(configuration);
    if (status->code < 0) return builder.fail(status->code);
    if (!builder.appendDefaults(trInstanceId)) return builder.fail(koapalerr_memoryFull);
    return builder.succeed();
}

}  // namespace

int32_t createSubprocArgv(char*** argv, void* trInstanceId, int32_t instance,
                          const char* configuration, const char* daemonPath, koerr_Status* status) {
    return buildArgv(argv, trInstanceId, instance, configuration, daemonPath, status);
}

int32_t appendArgvPair(char*** argv, int32_t entries, const char* name, const char* value) {
    if (argv == nullptr || entries < 1) return koapalerr_invalidParameter;
    size_t grown = static_cast<size_t>(entries) + 2;
    char** vector = static_cast<char**>(Allocator::reallocate(*argv, grown * sizeof(char*)));
    if (vector == nullptr) return koapalerr_memoryFull;
    // The old null still ends the vector until both copies exist.
    *argv = vector;
    char* nameCopy = Allocator::duplicate(name);
    char* valueCopy = nameCopy != nullptr ? Allocator::duplicate(value) : nullptr;
    if (valueCopy == nullptr) {
        Allocator::release(nameCopy);
        return koapalerr_memoryFull;
    }
    vector[entries - 1] = nameCopy;
    vector[entries] = valueCopy;
    vector[entries + 1] = nullptr;
    return 2;
}

void freeArgvStrings(char** argv) {
    if (argv == nullptr) return;
    for (char** entry = argv; *entry != nullptr; ++entry) Allocator::release(*entry);
}

}  // namespace plugin
