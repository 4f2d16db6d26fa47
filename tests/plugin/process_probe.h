// What a test can see of a child process from /proc and waitpid.
#ifndef MARLET_TESTS_PLUGIN_PROCESS_PROBE_H
#define MARLET_TESTS_PLUGIN_PROCESS_PROBE_H

#include <sys/types.h>

namespace processprobe {

// The child's exit was collected: it is no longer a child and no zombie
// of it remains.
bool isCollected(pid_t pid);

struct ProcessCounts {
    int descriptors = 0;
    int threads = 0;
    int children = 0;
    int zombies = 0;  // among the children
};

ProcessCounts countOwnResources();
bool operator==(const ProcessCounts& a, const ProcessCounts& b);

}  // namespace processprobe

#endif
