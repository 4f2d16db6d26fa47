// Launching, watching and terminating an instance's PTP daemon process.
#ifndef MARLET_PLUGIN_DAEMON_PROCESS_H
#define MARLET_PLUGIN_DAEMON_PROCESS_H

#include <sys/types.h>

namespace plugin {

// vfork + execv of argv[0] in a session of its own, so that a signal to
// the host's terminal or process group reaches the host only, which then
// stops its daemons in order.  The child sees only descriptors 0, 1 and 2.
// An exec that fails is logged with its errno (the child then exits with
// status 255, as the watchdog reports).  Returns the child's pid, or -1
// with errno set when the fork failed.
pid_t launchDaemon(char** argv, const void* trInstanceId);

// A pidfd of the child (close-on-exec), readable once it has ended; -1 when
// the kernel gives none.  It stays valid after the child is collected.
int openDaemonPidfd(pid_t pid);

// SIGTERM, at least 10 s for the daemon to end, then SIGKILL (logged with
// the instance ID) and a bounded wait to reap it.  pidfd may be -1.
void terminateDaemon(pid_t pid, int pidfd, const void* trInstanceId);

}  // namespace plugin

#endif
