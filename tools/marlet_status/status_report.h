// What marlet-status prints: a table with one line per instance, in the
// manner of "chronyc sources", or the same as one JSON document.
#ifndef MARLET_TOOLS_MARLET_STATUS_STATUS_REPORT_H
#define MARLET_TOOLS_MARLET_STATUS_STATUS_REPORT_H

#include <string>
#include <vector>

#include "tools/marlet_status/instance_scan.h"

namespace marletstatus {

// Header line, then per instance: the host's number ("#1"), interface,
// the daemon's key, port state (with "?" appended when stale, "ended" for
// a daemon that no longer runs, "*" in front when the host selected it),
// clock state (LOCKED, HOLDOVER, FREERUN, "?" appended when stale; "-"
// when the daemon gives none or no longer runs), grandmaster identity,
// clockClass, clockAccuracy and offsetScaledLogVariance (in hex, as pmc
// shows them), last offset in ns, age of the last sample, samples relayed,
// status file.  "-" for what is not known.
std::string renderTable(const std::vector<InstanceView>& instances);

// {"runDirectory": DIR, "synchronized": bool, "instances": [status +
// "stale", "ended", "hostNumber", "ageSeconds", "deviation", "path"]}.
std::string renderJson(const std::string& runDirectory, const std::vector<InstanceView>& instances);

}  // namespace marletstatus

#endif
