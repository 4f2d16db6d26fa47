// What the host tells systemd (Type=notify): READY=1 once every instance
// has started, a one-line STATUS= while it runs, STOPPING=1 at the end.
// Nothing is sent when NOTIFY_SOCKET is unset, as outside a service.
#ifndef MARLET_TOOLS_REFERENCE_HOST_SERVICE_NOTIFY_H
#define MARLET_TOOLS_REFERENCE_HOST_SERVICE_NOTIFY_H

#include <string>

namespace refhost {

void notifyReady(const std::string& status);
void notifyStopping();
// Sends the line unless it is the one sent last.
void notifyStatus(const std::string& status);

// "2 instances, 2 running, selected #2 eth1 (#1 eth0 in HOLDOVER since
// 12:00:01.234), last offset -312 ns, restarts 0", from the registry (whose lock it takes), and
// with a chrony socket what the bridge sent: ", chrony sent 12, failed 0".
std::string statusLine();

}  // namespace refhost

#endif
