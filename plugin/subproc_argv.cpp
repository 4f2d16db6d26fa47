// The PTP daemon's command line, built from an instance's JSON
// configuration: daemon path, instID, rpcServerInst, the configuration's
// pairs in document order, then the defaults of every key not given.
#include "plugin/subproc_argv.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>

#include "support/kosysq/allocator.h"
#include "support/kosysq/product_paths.h"
#include "marlet/koerr_codes.h"

namespace {

using kosysq::Allocator;

enum class ValueKind { string, number, boolean };

// Keys in the order their defaults are appended.  A null default is formed
// by the builder (statusFile, configFile) or absent (configDumpFile).
struct ConfigurationKey {
    const char* name;
    ValueKind kind;
    const char* defaultValue;
    bool hasDefault;
};

const ConfigurationKey configurationKeys[] = {
    {"interface", ValueKind::string, "eth0", true},
    {"priority1", ValueKind::number, "128", true},
    {"priority2", ValueKind::number, "128", true},
    {"bmcaMode", ValueKind::string, "masterslave", true},
    {"hwTimestamping", ValueKind::number, "0", true},
    {"statusFile", ValueKind::string, nullptr, true},
    {"configFile", ValueKind::string, nullptr, true},
    {"logSyncInterval", ValueKind::number, "0", true},
    {"logAnnounceInterval", ValueKind::number, "1", true},
    {"announceReceiptTimeout", ValueKind::number, "6", true},
    {"configDumpFile", ValueKind::string, nullptr, false},
    {"enableBridging", ValueKind::boolean, "0", true},
    {"localClockId", ValueKind::string, "FF:FF:FF:FF:FF:FF:FF:FF", true},
    {"ptpTimescale", ValueKind::boolean, "0", true},
    {"applyUtcOffset", ValueKind::boolean, "0", true},
};
constexpr size_t keyCount = sizeof configurationKeys / sizeof configurationKeys[0];

const char statusFileFormat[] = "%s/ptp-%s_%lx.status";
const char statusDirectory[] = "/var/run";
const char defaultInterface[] = "eth0";
const char configFileName[] = "ptp.conf";
constexpr size_t interfaceNameLimit = 31;
constexpr size_t pathBufferSize = 256;

const ConfigurationKey* findKey(const char* name) {
    if (name == nullptr) return nullptr;
    for (const ConfigurationKey& key : configurationKeys) {
        if (std::strcmp(key.name, name) == 0) return &key;
    }
    return nullptr;
}

bool kindMatches(ValueKind kind, const cJSON* item) {
    int type = item->type & 0xFF;
    switch (kind) {
    case ValueKind::string:
        return type == cJSON_String;
    case ValueKind::number:
        return type == cJSON_Number;
    case ValueKind::boolean:
        return type == cJSON_True || type == cJSON_False;
    }
    return false;
}

// The interface name lands in a file path the daemon writes as root; a
// real interface name never holds a slash.
bool acceptableValue(const ConfigurationKey& key, const cJSON* item) {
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
    bool appendMember(const ConfigurationKey& key, const cJSON* item);
    bool appendDefault(const ConfigurationKey& key, void* trInstanceId);
    void discard();

    char*** argv_;
    koerr_Status* status_;
    int32_t entries_ = 0;  // including the terminating null
    bool present_[keyCount] = {};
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
    if (!append("instID", text)) return false;
    std::snprintf(text, sizeof text, "%d", instance);
    return append("rpcServerInst", text);
}

bool ArgvBuilder::appendMember(const ConfigurationKey& key, const cJSON* item) {
    char number[16];
    const char* value = item->valuestring;
    if (key.kind == ValueKind::number) {
        std::snprintf(number, sizeof number, "%d", item->valueint);
        value = number;
    } else if (key.kind == ValueKind::boolean) {
        value = (item->type & 0xFF) == cJSON_True ? "1" : "0";
    }
    if (!append(key.name, value)) return false;
    present_[&key - configurationKeys] = true;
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
        const ConfigurationKey* key = findKey(item->string);
        if (key == nullptr || !kindMatches(key->kind, item) || !acceptableValue(*key, item)) {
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

bool ArgvBuilder::appendDefault(const ConfigurationKey& key, void* trInstanceId) {
    if (std::strcmp(key.name, "statusFile") == 0) {
        char path[pathBufferSize];
        const char* interface = interfaceName_[0] != '\0' ? interfaceName_ : defaultInterface;
        std::snprintf(path, sizeof path, statusFileFormat, statusDirectory, interface,
                      reinterpret_cast<unsigned long>(trInstanceId));
        return append(key.name, path);
    }
    if (std::strcmp(key.name, "configFile") == 0) {
        char* path = joinPath(timeReferencesDir().c_str(), configFileName);
        bool appended = path != nullptr && append(key.name, path);
        Allocator::release(path);
        return appended;
    }
    return append(key.name, key.defaultValue);
}

bool ArgvBuilder::appendDefaults(void* trInstanceId) {
    for (size_t i = 0; i < keyCount; ++i) {
        const ConfigurationKey& key = configurationKeys[i];
        if (!key.hasDefault || present_[i]) continue;
        if (!appendDefault(key, trInstanceId)) return false;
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
