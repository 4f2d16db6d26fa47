// Named threads with fixed scheduling attributes.
#ifndef MARLET_KOAPAL_THREAD_H
#define MARLET_KOAPAL_THREAD_H

#include <pthread.h>

#include <cstdint>

#include "support/koapal/koapal_errorinfo.h"

typedef void* (*koapal_ThreadFunction)(void* argument);

struct nKOAPAL200_tThread {
    pthread_t handle;
    void* argument;
    koapal_ThreadFunction function;
    char* name;  // consumed by the new thread
    uint8_t started;
    uint8_t joinable;
};

// Starts function(argument) on a new thread named name; returns info's code.
int64_t koapal_startThread(nKOAPAL200_tThread* thread, koapal_ThreadFunction function,
                           void* argument, const char* name, tErrorInfo* info);
void* koapal_threadEntry(void* thread);
void koapal_joinThread(nKOAPAL200_tThread* thread);

#endif
