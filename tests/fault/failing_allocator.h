// Failure injection for the fallible calls the modules make: allocations
// (malloc, calloc, realloc, strdup, strndup, operator new) and the steps of
// a thread start (pthread attribute calls, pthread_create).
//
// The test executable is linked with --wrap for each of these symbols, so
// only calls made from code linked statically into it (the modules under
// test) pass through here; the C and C++ runtimes keep their own.
//
// One thread at a time is armed.  On the armed thread every fallible call is
// numbered from 1, and the call with the chosen number fails the way the
// real function reports failure.  C blocks allocated on the armed thread are
// remembered until some thread frees them, so a scenario can tell whether it
// left any behind.
#ifndef MARLET_TESTS_FAULT_FAILING_ALLOCATOR_H
#define MARLET_TESTS_FAULT_FAILING_ALLOCATOR_H

#include <cstddef>
#include <string>

namespace faultinject {

// Starts counting on the calling thread; call number failAt fails (0: none).
void arm(unsigned long failAt);

// Stops counting; returns how many fallible calls the armed thread made.
unsigned long disarm();

// Whether the armed call number was reached (the failure really happened).
bool failureInjected();

// Name of the function whose call failed ("malloc", "pthread_create", ...),
// or "" when none did.
std::string failedFunction();

// C blocks allocated while armed and not freed since.
std::size_t liveBlocks();

// Forgets the remembered blocks (after a scenario that keeps some on
// purpose, once it has freed them through other means).
void forgetLiveBlocks();

// Counts one fallible call made outside the wrapped functions (for example
// by an allocator hook installed into a library); true when it must fail.
bool countCall(const char* function);

// Remembers or forgets a C block, for allocator hooks installed into a
// library.
void rememberBlock(void* block);
void forgetBlock(void* block);

}  // namespace faultinject

#endif
