// Recursive, priority-inheriting mutexes, and the process-wide client mutex
// that serialises the daemon-side RPC calls.
#ifndef MARLET_KOAPAL_MUTEX_H
#define MARLET_KOAPAL_MUTEX_H

#include <pthread.h>

#include <cstdint>

#include "support/koapal/koapal_errorinfo.h"

struct tMutex {
    pthread_mutex_t mutex;
    uint8_t created;
};

void koapal_createRecursiveMutex(tMutex* mutex, tErrorInfo* info);
void koapal_destroyMutex(tMutex* mutex);
int koapal_lockMutex(tMutex* mutex);
int koapal_unlockMutex(tMutex* mutex);

// Built when the library loads; clientMutexErrorInfo holds the outcome.
extern tMutex clientMutex;
extern tErrorInfo clientMutexErrorInfo;

#endif
