// pthread_create for the test binary: fails once when asked, otherwise
// hands over to the next definition in the process (the C library's, or a
// sanitizer's).
#include "tests/plugin/thread_start_failure.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace threadstartfailure {
namespace {

std::atomic<bool> failNext{false};

}  // namespace

void failNextThreadStart() { failNext = true; }

}  // namespace threadstartfailure

extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*), void* argument) {
    if (threadstartfailure::failNext.exchange(false)) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attributes, function, argument);
}
