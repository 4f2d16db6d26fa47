// Recursive mutexes with priority inheritance, so that a low-priority
// holder is boosted while a higher-priority thread waits for it.
#include "support/koapal/quarks/synchronization/koapal_mutex.h"

#include <cstring>

#include "marlet/koerr_codes.h"
#include "support/koapal/koapal_component.h"

namespace {

constexpr int64_t mutexCreateFailureLine = 623;

bool initRecursive(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0;
    if (ok) {
        // Without inheritance the mutex still works, only less fairly.
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        ok = pthread_mutex_init(mutex, &attributes) == 0;
    }
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

}  // namespace

void koapal_createRecursiveMutex(tMutex* mutex, tErrorInfo* info) {
    std::memset(mutex, 0, sizeof *mutex);
    if (info->code < 0) return;
    if (!initRecursive(&mutex->mutex)) {
        koapal_recordError(info, marleterr_mutexCreateFailed, koapal_component, __FILE__,
                           mutexCreateFailureLine);
        return;
    }
    mutex->created = 1;
}

void koapal_destroyMutex(tMutex* mutex) {
    if (mutex->created != 1) return;
    pthread_mutex_destroy(&mutex->mutex);
    mutex->created = 0;
}

int koapal_lockMutex(tMutex* mutex) { return pthread_mutex_lock(&mutex->mutex); }

int koapal_unlockMutex(tMutex* mutex) { return pthread_mutex_unlock(&mutex->mutex); }
