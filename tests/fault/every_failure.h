// Drives a trial once without a failure and then once for every fallible
// call the clean run made, failing that call.  A trial arms the injector
// itself (ArmedCalls) around the calls under test only, so that the test's
// own set-up and checks are never failed.
#ifndef MARLET_TESTS_FAULT_EVERY_FAILURE_H
#define MARLET_TESTS_FAULT_EVERY_FAILURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/fault/failing_allocator.h"

namespace faultinject {

// Arms the injector for the lifetime of the object.
class ArmedCalls {
public:
    explicit ArmedCalls(unsigned long failAt) { arm(failAt); }
    ~ArmedCalls() { stop(); }
    ArmedCalls(const ArmedCalls&) = delete;
    ArmedCalls& operator=(const ArmedCalls&) = delete;

    // Ends the armed section early; returns the calls it counted.
    unsigned long stop() {
        if (armed_) {
            counted_ = disarm();
            armed_ = false;
        }
        return counted_;
    }

private:
    bool armed_ = true;
    unsigned long counted_ = 0;
};

// trial(failAt) returns the number of fallible calls its armed section
// counted.  Returns how many calls the clean run made.
template <typename Trial>
unsigned long forEveryFailure(Trial trial) {
    unsigned long total = 0;
    {
        SCOPED_TRACE("clean run");
        total = trial(0ul);
        EXPECT_FALSE(failureInjected());
    }
    for (unsigned long n = 1; n <= total; ++n) {
        SCOPED_TRACE("failing fallible call " + std::to_string(n) + " of " + std::to_string(total));
        trial(n);
        // The calls are deterministic: the nth one must have been reached.
        EXPECT_TRUE(failureInjected());
        if (::testing::Test::HasFatalFailure()) break;
    }
    // Counted by docs/reliability.md's figures.
    std::printf("[ injected ] %lu failures\n", total);
    return total;
}

}  // namespace faultinject

#endif
