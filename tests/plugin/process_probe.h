// Whether a child process is gone for good, from /proc and waitpid.
#ifndef MARLET_TESTS_PLUGIN_PROCESS_PROBE_H
#define MARLET_TESTS_PLUGIN_PROCESS_PROBE_H

#include <sys/types.h>

namespace processprobe {

// The child's exit was collected: it is no longer a child and no zombie
// of it remains.
bool isCollected(pid_t pid);

}  // namespace processprobe

#endif
