// Read-only looks at the machine for the end-to-end tests: the clock's
// discipline, processes by command line, a directory's entries.
#ifndef MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_SYSTEM_PROBE_H
#define MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_SYSTEM_PROBE_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace linuxptptest {

struct ClockDiscipline {
    long freq;
    int status;
};

// adjtimex with no modes: reads, never sets.
ClockDiscipline readClockDiscipline();

// Process ids whose command line contains text.
std::vector<pid_t> processesMentioning(const std::string& text);

// Names in dir other than "." and "..".
std::vector<std::string> filesIn(const std::string& dir);

}  // namespace linuxptptest

#endif
