// Records the signals this process sends with kill(2): the test binary
// defines kill, so the plug-in's calls land here before reaching the kernel.
#ifndef MARLET_TESTS_PLUGIN_SIGNAL_RECORDER_H
#define MARLET_TESTS_PLUGIN_SIGNAL_RECORDER_H

#include <sys/types.h>

#include <vector>

namespace signalrecorder {

struct SentSignal {
    pid_t pid;
    int signal;
};

std::vector<SentSignal> sentTo(pid_t pid);
std::vector<SentSignal> all();

}  // namespace signalrecorder

#endif
