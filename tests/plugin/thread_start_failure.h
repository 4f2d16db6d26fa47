// Makes thread creation fail on request: the test binary defines
// pthread_create, so the plug-in's thread starts land here first.
#ifndef MARLET_TESTS_PLUGIN_THREAD_START_FAILURE_H
#define MARLET_TESTS_PLUGIN_THREAD_START_FAILURE_H

namespace threadstartfailure {

// The next thread creation fails with EAGAIN; later ones succeed.
void failNextThreadStart();

}  // namespace threadstartfailure

#endif
