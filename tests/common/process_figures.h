// Figures of the test process read from /proc: open descriptors, threads,
// children, zombies among them, and memory, to compare before and after a
// stress.
#ifndef MARLET_TESTS_PROCESS_FIGURES_H
#define MARLET_TESTS_PROCESS_FIGURES_H

#include <chrono>
#include <cstddef>

namespace testsupport {

struct ProcessFigures {
    int descriptors = 0;
    int threads = 0;
    int children = 0;
    int zombies = 0;  // among the children
};

ProcessFigures currentFigures();
bool operator==(const ProcessFigures& a, const ProcessFigures& b);

// Waits until the figures equal expected; the last figures read go to
// *last.  False after timeout.
bool settlesAt(const ProcessFigures& expected, std::chrono::milliseconds timeout,
               ProcessFigures* last);

// Resident memory in bytes (VmRSS), its peak so far (VmHWM), and the
// address space in use (VmSize).
std::size_t residentBytes();
std::size_t peakResidentBytes();
std::size_t addressSpaceBytes();

}  // namespace testsupport

#endif
