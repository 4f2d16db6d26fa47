// The ptpd_wrapper instances on this machine, as their JSON status files
// in the daemons' run directory show them, with what a reader adds: how old
// the last sample is, whether it is stale, whether the daemon still runs.
#ifndef MARLET_TOOLS_MARLET_STATUS_INSTANCE_SCAN_H
#define MARLET_TOOLS_MARLET_STATUS_INSTANCE_SCAN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/base/json_status.h"

namespace marletstatus {

struct InstanceView {
    std::string path;
    ptpd::JsonStatus status;
    bool ended = false;  // the daemon that wrote the file no longer runs
    // No sample for longer than the daemon itself keeps LOCKED without
    // one, max(4 sync intervals, 1 s) + 0.5 s, plus the file's rewrite
    // period, since the file may be that much older than the daemon's view.
    bool stale = false;
    std::optional<double> ageSeconds;  // of the last sample, since the daemon took it
    // The host's number of the instance, "#1", as the host's status file
    // names it; "-" when the name carries none.
    std::string hostNumber = "-";
    double deviation = -1.0;  // as the plug-in converts the variance; -1: none
};

// Whether the instance counts as synchronized: running, not stale, and
// LOCKED; a file from a daemon that gives no clock state: SLAVE.
bool isSynchronized(const InstanceView& instance);

// The host's number in a status file of the host's naming,
// "ptp-<interface>_<N>.status" with N decimal; "-" for any other name and
// for the plug-in's own default, whose N is the instID.
std::string hostNumberOf(const ptpd::JsonStatus& status);

// Every "*.json" status in the directory, one per instance, sorted by
// interface then key; files that are not a status are skipped with a line
// on standard error.  Two files of one instance (the same status file, as
// a daemon killed outright and its successor under an older name leave
// them) give one view: the running daemon's, else the one started last.
// False with a message when the directory cannot be read.
bool scanInstances(const std::string& runDirectory, int64_t nowMonotonicNs,
                   std::vector<InstanceView>* instances, std::string* error);

}  // namespace marletstatus

#endif
