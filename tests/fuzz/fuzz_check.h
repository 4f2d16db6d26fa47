// A property a fuzz target asserts: a violation aborts, so libFuzzer keeps
// the input as a crash and the replay test fails on it.
#ifndef MARLET_TESTS_FUZZ_FUZZ_CHECK_H
#define MARLET_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

#endif
