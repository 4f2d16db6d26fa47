// One-shot failures of pthread_attr_init, pthread_create and
// pthread_mutex_init; every other call goes to the real function.
#include "tests/support/koapal/quarks/failing_pthread.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace testsupport {
namespace {

std::atomic<PthreadCall> armed{PthreadCall::none};

bool takeFailure(PthreadCall call) {
    PthreadCall expected = call;
    return armed.compare_exchange_strong(expected, PthreadCall::none);
}

template <typename Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void failNextPthreadCall(PthreadCall call) { armed = call; }

}  // namespace testsupport

using testsupport::PthreadCall;
using testsupport::takeFailure;

extern "C" int pthread_attr_init(pthread_attr_t* attributes) noexcept {
    using Function = int (*)(pthread_attr_t*);
    static const Function real = testsupport::realFunction<Function>("pthread_attr_init");
    if (takeFailure(PthreadCall::attrInit)) return ENOMEM;
    return real(attributes);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) noexcept {
    using Function = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Function real = testsupport::realFunction<Function>("pthread_create");
    if (takeFailure(PthreadCall::create)) return EAGAIN;
    return real(thread, attributes, start, argument);
}

extern "C" int pthread_mutex_init(pthread_mutex_t* mutex,
                                  const pthread_mutexattr_t* attributes) noexcept {
    using Function = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);
    static const Function real = testsupport::realFunction<Function>("pthread_mutex_init");
    if (takeFailure(PthreadCall::mutexInit)) return EAGAIN;
    return real(mutex, attributes);
}
