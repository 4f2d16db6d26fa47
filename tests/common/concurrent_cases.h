// A table of cases that each wait on real time (a host's duration, the
// plug-in's watchdog, a daemon's exit) and share nothing, run at the same
// time: each case on a thread of its own, the test waiting for all.  The
// waits overlap; every case still checks what it checked alone.
// GoogleTest's assertions are thread-safe with pthreads, and a SCOPED_TRACE
// holds for the thread that made it.
//
//   testsupport::forEachCaseAtOnce(cases, [](const auto& c) { ... });
#ifndef MARLET_TESTS_CONCURRENT_CASES_H
#define MARLET_TESTS_CONCURRENT_CASES_H

#include <thread>
#include <vector>

namespace testsupport {

template <typename Cases, typename Body>
void forEachCaseAtOnce(const Cases& cases, const Body& body) {
    std::vector<std::thread> threads;
    for (const auto& c : cases) threads.emplace_back([&body, &c] { body(c); });
    for (std::thread& t : threads) t.join();
}

}  // namespace testsupport

#endif
