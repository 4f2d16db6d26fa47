// The watchdog's wait between two looks at its daemon: at most one poll
// period, cut short by the daemon's end or by stop's wake-up.
#ifndef MARLET_PLUGIN_WATCHDOG_WAIT_H
#define MARLET_PLUGIN_WATCHDOG_WAIT_H

namespace plugin {

// The wake-up through which stop ends the wait: an eventfd (close-on-exec),
// or -1 when none could be made.
int createWatchdogWakeup();

// Ends the current and every later wait on this wake-up; -1 is accepted.
void wakeWatchdog(int wakeup);

// Waits up to one second for the pidfd to become readable or the wake-up
// to be triggered; either may be -1.  True when the pidfd was readable.
bool waitForDaemonOrWakeup(int pidfd, int wakeup);

}  // namespace plugin

#endif
