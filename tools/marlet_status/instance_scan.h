// The ptpd_wrapper instances on this machine, as their JSON status files
// in the daemons' run directory show them, with what a reader adds: how old
// the last sample is, whether it is stale, whether the daemon still runs.
#ifndef MARLET_TOOLS_MARLET_STATUS_INSTANCE_SCAN_H
#define MARLET_TOOLS_MARLET_STATUS_INSTANCE_SCAN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/ptpd_wrapper/json_status.h"

namespace marletstatus {

struct InstanceView {
    std::string path;
    ptpd::JsonStatus status;
    bool ended = false;  // the daemon that wrote the file no longer runs
    // No sample for longer than the daemon itself keeps LOCKED without
    // one, max(4 sync intervals, 1 s) + 0.5 s, plus the file's rewrite
    // period, since the file may be that much older than the daemon's view.
    bool stale = false;
    std::optional<double> ageSeconds;  // of the last sample
    double deviation = -1.0;           // as the plug-in converts the variance; -1: none
};

// Whether the instance counts as synchronized: running, not stale, and
// LOCKED; a file from a daemon that gives no clock state: SLAVE.
bool isSynchronized(const InstanceView& instance);

// Every "*.json" status in the directory, sorted by interface then
// instance number; files that are not a status are skipped with a line on
// standard error.  False with a message when the directory cannot be read.
bool scanInstances(const std::string& runDirectory, int64_t nowMonotonicNs,
                   std::vector<InstanceView>* instances, std::string* error);

}  // namespace marletstatus

#endif
