// Building the session's socket name byte for byte.  The name holds zero
// bytes, so it is never handled as a C string.
#include "rpc/socket_name.h"

#include <cstdio>

namespace rpc {
namespace {

const char namePrefix[] = "marletSubproc";

}  // namespace

std::string rpcSocketName(const std::string& instID, const std::string& rpcServerInst) {
    std::string name(1, '\0');
    name.append(namePrefix, sizeof namePrefix - 1);
    name.push_back('\0');
    name.append(instID);
    name.push_back('_');
    name.append(rpcServerInst);
    return name;
}

std::string rpcSocketName(const void* trInstanceId, int32_t instance) {
    char id[2 * sizeof(unsigned long) + 1];
    std::snprintf(id, sizeof id, "%lx", reinterpret_cast<unsigned long>(trInstanceId));
    return rpcSocketName(std::string(id), std::to_string(instance));
}

std::string printableSocketName(const std::string& name) {
    std::string text(name);
    for (char& c : text) {
        if (c == '\0') c = '@';
    }
    return text;
}

bool fitsSocketPathField(const std::string& name) { return name.size() + 1 <= socketPathFieldSize; }

std::string socketPathField(const std::string& name) {
    std::string field(name);
    field.resize(socketPathFieldSize, '\0');
    return field;
}

}  // namespace rpc
