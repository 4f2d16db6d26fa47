// Named threads with fixed scheduling attributes: ordinary time-sharing
// policy at priority 0, set explicitly so that a caller running under a
// real-time policy does not pass it on to the plug-in's threads.
#include "support/koapal/quarks/thread/koapal_thread.h"

#include <sched.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

#include "marlet/koerr_codes.h"
#include "support/koapal/koapal_component.h"

namespace {

constexpr int64_t attributeInitFailureLine = 614;
constexpr int64_t threadCreateFailureLine = 652;

// Sets the fixed attributes and creates the thread; false when any call fails.
bool createWithFixedAttributes(nKOAPAL200_tThread* thread, pthread_attr_t* attributes,
                               const char* name) {
    if (pthread_attr_setschedpolicy(attributes, SCHED_OTHER) != 0) return false;
    sched_param parameters;
    std::memset(&parameters, 0, sizeof parameters);
    parameters.sched_priority = 0;
    if (pthread_attr_setschedparam(attributes, &parameters) != 0) return false;
    if (pthread_attr_setinheritsched(attributes, PTHREAD_EXPLICIT_SCHED) != 0) return false;
    thread->name = strdup(name);
    return pthread_create(&thread->handle, attributes, koapal_threadEntry, thread) == 0;
}

}  // namespace

int64_t koapal_startThread(nKOAPAL200_tThread* thread, koapal_ThreadFunction function,
                           void* argument, const char* name, tErrorInfo* info) {
    thread->joinable = 0;
    thread->started = 0;
    thread->name = nullptr;
    thread->argument = argument;
    thread->function = function;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        koapal_recordError(info, koapalerr_osFault, koapal_component, __FILE__,
                           attributeInitFailureLine);
        return info->code;
    }
    bool created = createWithFixedAttributes(thread, &attributes, name);
    pthread_attr_destroy(&attributes);
    if (!created) {
        koapal_recordError(info, koapalerr_osFault, koapal_component, __FILE__,
                           threadCreateFailureLine);
        std::free(thread->name);
        thread->name = nullptr;
    }
    uint8_t running = info->code < 0 ? 0 : 1;
    thread->started = running;
    thread->joinable = running;
    return info->code;
}

void* koapal_threadEntry(void* argument) {
    nKOAPAL200_tThread* thread = static_cast<nKOAPAL200_tThread*>(argument);
    if (thread->name != nullptr) {
        prctl(PR_SET_NAME, thread->name);
        std::free(thread->name);
        thread->name = nullptr;
    }
    thread->function(thread->argument);
    return nullptr;
}

void koapal_joinThread(nKOAPAL200_tThread* thread) {
    if (thread->joinable != 1) return;
    pthread_join(thread->handle, nullptr);
    thread->started = 0;
    thread->handle = 0;
    thread->joinable = 0;
}
