// Captures what the code under test sends to syslog, in this process and in
// child processes that inherit MARLET_TEST_SYSLOG_FILE.
#ifndef MARLET_TESTS_SYSLOG_CAPTURE_H
#define MARLET_TESTS_SYSLOG_CAPTURE_H

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct LogLine {
    int priority;  // without the facility
    std::string text;
};

void clearSyslog();
std::vector<LogLine> syslogLines();
// Lines whose text contains the given fragment.
std::vector<LogLine> syslogLinesContaining(const std::string& fragment);
// Waits until a line containing fragment is logged; false after timeout.
bool waitForSyslog(const std::string& fragment, std::chrono::milliseconds timeout);

}  // namespace testsupport

#endif
