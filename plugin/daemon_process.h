// Launching, watching and terminating an instance's PTP daemon process.
#ifndef MARLET_PLUGIN_DAEMON_PROCESS_H
#define MARLET_PLUGIN_DAEMON_PROCESS_H

#include <sys/types.h>

// vfork + execv of argv[0]; the child sees only descriptors 0, 1 and 2.
// Returns the child's pid, or -1 with errno set when the fork failed.
pid_t launchDaemon(char** argv);

// A pidfd of the child (close-on-exec), readable once it has ended; -1 when
// the kernel gives none.  It stays valid after the child is collected.
int openDaemonPidfd(pid_t pid);

// SIGTERM, at least 10 s for the daemon to end, then SIGKILL (logged with
// the instance ID) and a bounded wait to reap it.  pidfd may be -1.
void terminateDaemon(pid_t pid, int pidfd, const void* trInstanceId);

#endif
