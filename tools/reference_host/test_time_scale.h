// A test run's time scale for the host's own timers (the restart backoff
// and its interval), so that a test of five restarts does not wait out
// 31 s of real backoff.  The host's log and summary still name the
// configured times; only the waits shrink.  The plug-in's own bounds (its
// watchdog, the stop's SIGTERM to SIGKILL) are not the host's and stay
// real.
//
// Set only through MARLET_TEST_TIME_SCALE, from 0.01 to 1 (so it can only
// shorten a wait), and refused under a service manager (NOTIFY_SOCKET set):
// systemd starts the shipped unit with a clean environment, and a scale
// that is used is said on standard error at the start.
#ifndef MARLET_TOOLS_REFERENCE_HOST_TEST_TIME_SCALE_H
#define MARLET_TOOLS_REFERENCE_HOST_TEST_TIME_SCALE_H

#include <string>

namespace refhost {

constexpr const char* testTimeScaleVariable = "MARLET_TEST_TIME_SCALE";
constexpr double smallestTestTimeScale = 0.01;

struct TestTimeScale {
    double scale = 1.0;
    std::string message;  // for standard error; empty when nothing is to be said
};

// value is the variable's text (nullptr when unset); underServiceManager
// when NOTIFY_SOCKET is set.  A value that is not a number in range, or
// one under a service manager, leaves the scale at 1 with a message.
TestTimeScale testTimeScale(const char* value, bool underServiceManager);

}  // namespace refhost

#endif
