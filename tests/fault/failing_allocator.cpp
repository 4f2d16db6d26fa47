// The --wrap definitions behind failing_allocator.h.  Nothing here may
// allocate through the wrapped functions itself: the block table is a fixed
// array under a plain pthread mutex.
#include "tests/fault/failing_allocator.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

thread_local bool armedThread = false;
thread_local unsigned long callCount = 0;
thread_local unsigned long failingCall = 0;
thread_local const char* failedName = nullptr;

constexpr std::size_t tableSize = 16384;
void* liveTable[tableSize];
std::size_t liveCount = 0;
pthread_mutex_t tableMutex = PTHREAD_MUTEX_INITIALIZER;

class TableLock {
public:
    TableLock() { pthread_mutex_lock(&tableMutex); }
    ~TableLock() { pthread_mutex_unlock(&tableMutex); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

void rememberLocked(void* block) {
    if (liveCount < tableSize) {
        liveTable[liveCount++] = block;
    } else {
        // A scenario this large is a test fault; make it visible as a leak.
        liveCount = tableSize;
    }
}

bool forgetLocked(void* block) {
    for (std::size_t i = 0; i < liveCount; ++i) {
        if (liveTable[i] == block) {
            liveTable[i] = liveTable[--liveCount];
            return true;
        }
    }
    return false;
}

void rememberIfArmed(void* block) {
    if (block == nullptr || !armedThread) return;
    TableLock lock;
    rememberLocked(block);
}

bool forget(void* block) {
    if (block == nullptr) return false;
    TableLock lock;
    return liveCount != 0 && forgetLocked(block);
}

}  // namespace

namespace faultinject {

void arm(unsigned long failAt) {
    callCount = 0;
    failingCall = failAt;
    failedName = nullptr;
    armedThread = true;
}

unsigned long disarm() {
    armedThread = false;
    return callCount;
}

bool failureInjected() { return failedName != nullptr; }

std::string failedFunction() { return failedName != nullptr ? failedName : ""; }

std::size_t liveBlocks() {
    TableLock lock;
    return liveCount;
}

void forgetLiveBlocks() {
    TableLock lock;
    liveCount = 0;
}

bool countCall(const char* function) {
    if (!armedThread) return false;
    if (++callCount != failingCall) return false;
    failedName = function;
    return true;
}

void rememberBlock(void* block) { rememberIfArmed(block); }

void forgetBlock(void* block) { forget(block); }

}  // namespace faultinject

using faultinject::countCall;

extern "C" {

void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
char* __real_strdup(const char* text);
char* __real_strndup(const char* text, size_t size);
void __real_free(void* block);
int __real_pthread_attr_init(pthread_attr_t* attributes);
int __real_pthread_attr_setschedpolicy(pthread_attr_t* attributes, int policy);
int __real_pthread_attr_setschedparam(pthread_attr_t* attributes, const sched_param* parameter);
int __real_pthread_attr_setinheritsched(pthread_attr_t* attributes, int inherit);
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*function)(void*), void* argument);
void* __real__Znwm(size_t size);
void* __real__Znam(size_t size);
void* __real__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
void* __real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);

void* __wrap_malloc(size_t size) {
    if (countCall("malloc")) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = __real_malloc(size);
    rememberIfArmed(block);
    return block;
}

void* __wrap_calloc(size_t count, size_t size) {
    if (countCall("calloc")) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = __real_calloc(count, size);
    rememberIfArmed(block);
    return block;
}

void* __wrap_realloc(void* block, size_t size) {
    if (size == 0) {
        // Releasing, not allocating: glibc frees the block.
        forget(block);
        return __real_realloc(block, size);
    }
    if (countCall("realloc")) {
        errno = ENOMEM;
        return nullptr;
    }
    void* moved = __real_realloc(block, size);
    if (moved == nullptr) return nullptr;
    // A remembered block stays remembered under its new address, whichever
    // thread grows it; a new block is remembered as malloc's would be.
    if (forget(block)) {
        TableLock lock;
        rememberLocked(moved);
    } else if (block == nullptr) {
        rememberIfArmed(moved);
    }
    return moved;
}

char* __wrap_strdup(const char* text) {
    if (countCall("strdup")) {
        errno = ENOMEM;
        return nullptr;
    }
    char* copy = __real_strdup(text);
    rememberIfArmed(copy);
    return copy;
}

char* __wrap_strndup(const char* text, size_t size) {
    if (countCall("strndup")) {
        errno = ENOMEM;
        return nullptr;
    }
    char* copy = __real_strndup(text, size);
    rememberIfArmed(copy);
    return copy;
}

void __wrap_free(void* block) {
    forget(block);
    __real_free(block);
}

int __wrap_pthread_attr_init(pthread_attr_t* attributes) {
    if (countCall("pthread_attr_init")) return ENOMEM;
    return __real_pthread_attr_init(attributes);
}

int __wrap_pthread_attr_setschedpolicy(pthread_attr_t* attributes, int policy) {
    if (countCall("pthread_attr_setschedpolicy")) return EINVAL;
    return __real_pthread_attr_setschedpolicy(attributes, policy);
}

int __wrap_pthread_attr_setschedparam(pthread_attr_t* attributes, const sched_param* parameter) {
    if (countCall("pthread_attr_setschedparam")) return EINVAL;
    return __real_pthread_attr_setschedparam(attributes, parameter);
}

int __wrap_pthread_attr_setinheritsched(pthread_attr_t* attributes, int inherit) {
    if (countCall("pthread_attr_setinheritsched")) return EINVAL;
    return __real_pthread_attr_setinheritsched(attributes, inherit);
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*function)(void*), void* argument) {
    if (countCall("pthread_create")) return EAGAIN;
    return __real_pthread_create(thread, attributes, function, argument);
}

void* __wrap__Znwm(size_t size) {
    if (countCall("operator new")) throw std::bad_alloc();
    return __real__Znwm(size);
}

void* __wrap__Znam(size_t size) {
    if (countCall("operator new[]")) throw std::bad_alloc();
    return __real__Znam(size);
}

void* __wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
    if (countCall("operator new(nothrow)")) return nullptr;
    return __real__ZnwmRKSt9nothrow_t(size, tag);
}

void* __wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
    if (countCall("operator new[](nothrow)")) return nullptr;
    return __real__ZnamRKSt9nothrow_t(size, tag);
}

}  // extern "C"
