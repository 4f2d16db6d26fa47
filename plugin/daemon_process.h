// Launching and terminating an instance's PTP daemon process.
#ifndef MARLET_PLUGIN_DAEMON_PROCESS_H
#define MARLET_PLUGIN_DAEMON_PROCESS_H

#include <sys/types.h>

// vfork + execv of argv[0]; the child sees only descriptors 0, 1 and 2.
// Returns the child's pid, or -1 with errno set when the fork failed.
pid_t launchDaemon(char** argv);

// SIGTERM, up to about 10 s for the daemon to end, then SIGKILL (logged
// with the instance ID) and a bounded wait to reap it.
void terminateDaemon(pid_t pid, const void* trInstanceId);

#endif
