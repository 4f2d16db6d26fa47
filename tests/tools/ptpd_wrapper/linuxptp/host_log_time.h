// Times read off the reference host's log, whose lines begin with the time
// of day to the millisecond ("12:00:01.234"): what the failover test and the
// bench's failover figure measure a switch by.
#ifndef MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_HOST_LOG_TIME_H
#define MARLET_TESTS_TOOLS_PTPD_WRAPPER_LINUXPTP_HOST_LOG_TIME_H

#include <string>

namespace linuxptptest {

// Milliseconds since local midnight at the start of line; -1 for a line
// that does not begin with a time of day.
long long timeOfDayMs(const std::string& line);

// The same for now, on the clock the host stamps its lines with.
long long nowTimeOfDayMs();

// From a to b, across midnight at most once.
long long msBetween(long long a, long long b);

}  // namespace linuxptptest

#endif
