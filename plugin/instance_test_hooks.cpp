// Test hooks that replace an instance's daemon executable and read its pid.
#include <cstdlib>
#include <cstring>

#include "marlet/test_hooks.h"
#include "plugin/instance.h"

extern "C" {

MARLET_EXPORT int32_t kotrtest_setSubprocArgv0(TRInstance** slot, const char* path) {
    if (slot == nullptr || *slot == nullptr || path == nullptr) return koapalerr_invalidParameter;
    TRInstance* instance = *slot;
    if (instance->argv == nullptr || instance->argv[0] == nullptr) {
        return koapalerr_invalidParameter;
    }
    char* copy = strdup(path);
    if (copy == nullptr) return koapalerr_memoryFull;
    std::free(instance->argv[0]);
    instance->argv[0] = copy;
    return 0;
}

MARLET_EXPORT int32_t kotrtest_getPtpdPid(TRInstance** slot) {
    if (slot == nullptr || *slot == nullptr) return -1;
    return (*slot)->pid;
}

}  // extern "C"
