// What /proc tells about any process by its id, for tests that watch the
// processes they start: whether it is listed, its state and parent, its
// name, executable and command line, and a field of its status.
#ifndef MARLET_TESTS_PROCESS_TABLE_H
#define MARLET_TESTS_PROCESS_TABLE_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Every process listed now.
std::vector<pid_t> processIds();

struct ProcessStat {
    char state = '\0';  // 'R', 'S', 'Z', ...; '\0' when no such process is listed
    pid_t parent = -1;
};
ProcessStat processStat(pid_t pid);

// Listed, a zombie included.
bool processIsListed(pid_t pid);

// The program it runs; empty when it is gone or a zombie, which has no
// executable left.
std::string executablePath(pid_t pid);

// Its name (comm), as exec set it.
std::string processName(pid_t pid);

// Its arguments, each ended by a zero byte; empty for a zombie.
std::string commandLine(pid_t pid);

// The text after "name:" in its status, blanks around it removed; empty
// when there is no such field.
std::string statusField(pid_t pid, const std::string& name);

}  // namespace testsupport

#endif
