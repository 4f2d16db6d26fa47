// Makes one chosen POSIX thread call fail once, for the platform layer's
// failure paths that a healthy system never takes.  The replacements are
// linked into the test binary only and forward to the real calls otherwise.
#ifndef MARLET_TESTS_KOAPAL_FAILING_PTHREAD_H
#define MARLET_TESTS_KOAPAL_FAILING_PTHREAD_H

namespace testsupport {

enum class PthreadCall { none, attrInit, create, mutexInit };

// The next call of the given kind fails as it would when resources run out.
void failNextPthreadCall(PthreadCall call);

}  // namespace testsupport

#endif
