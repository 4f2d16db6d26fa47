// Test hooks that build and free a daemon command line directly.
#include "marlet/test_hooks.h"
#include "plugin/subproc_argv.h"

extern "C" {

MARLET_EXPORT int32_t kotrtest_createSubprocArgv(char*** argv, void* trInstanceId, int32_t instance,
                                                 const char* configuration, const char* daemonPath,
                                                 koerr_Status* status) {
    return plugin::createSubprocArgv(argv, trInstanceId, instance, configuration, daemonPath,
                                     status);
}

MARLET_EXPORT void kotrtest_freeArgv(char** argv) { plugin::freeArgvStrings(argv); }

}  // extern "C"
