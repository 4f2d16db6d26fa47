// Reading the run directory's JSON status files.
#include "tools/marlet_status/instance_scan.h"

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "rpc/quality_conversion.h"
#include "support/daemon_keys/daemon_keys.h"
#include "tools/ptpd_wrapper/base/clock_state.h"

namespace marletstatus {
namespace {

// The age up to which the daemon keeps an instance LOCKED, by the
// daemon's own rule.
double lockedAgeSeconds(double syncIntervalSeconds) {
    const auto syncInterval = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(syncIntervalSeconds));
    return std::chrono::duration<double>(ptpd::lockedAgeBound(syncInterval)).count();
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool processRuns(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void judge(InstanceView& view, int64_t nowMonotonicNs) {
    const ptpd::JsonStatus& status = view.status;
    view.ended = !processRuns(status.pid);
    view.hostNumber = hostNumberOf(status);
    if (status.lastSampleMonotonicNs) {
        view.ageSeconds = static_cast<double>(nowMonotonicNs - *status.lastSampleMonotonicNs) / 1e9;
    }
    const double limit = lockedAgeSeconds(status.syncIntervalSeconds) +
                         std::chrono::duration<double>(ptpd::jsonStatusPeriod).count();
    view.stale = !view.ageSeconds || *view.ageSeconds > limit;
    if (status.grandmaster.offsetScaledLogVariance) {
        view.deviation = rpc::varianceToDeviation(
            static_cast<uint16_t>(*status.grandmaster.offsetScaledLogVariance));
    }
}

bool readStatus(const std::string& path, ptpd::JsonStatus* status) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (in && parseJsonStatus(text.str(), status, &error)) return true;
    std::fprintf(stderr, "marlet-status: skipping %s: %s\n", path.c_str(),
                 in ? error.c_str() : "cannot read it");
    return false;
}

// What names the instance for its host: the status file, which stays from
// one restart to the next; the file's own path for a daemon that gives none.
std::string slotOf(const InstanceView& view) {
    return view.status.statusFile.empty() ? view.path : view.status.statusFile;
}

bool preferred(const InstanceView& a, const InstanceView& b) {
    if (a.ended != b.ended) return !a.ended;
    return a.status.startTime > b.status.startTime;  // ISO 8601 UTC sorts as text
}

// One view per slot, the preferred one.
void keepOnePerSlot(std::vector<InstanceView>* instances) {
    std::vector<InstanceView> kept;
    for (InstanceView& view : *instances) {
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](const InstanceView& k) { return slotOf(k) == slotOf(view); });
        if (same == kept.end()) {
            kept.push_back(std::move(view));
        } else if (preferred(view, *same)) {
            *same = std::move(view);
        }
    }
    *instances = std::move(kept);
}

}  // namespace

std::string hostNumberOf(const ptpd::JsonStatus& status) {
    const std::string& file = status.statusFile;
    const std::string name = daemonkeys::statusFileInstanceName(file);
    const std::string hostsName = "/ptp-" + name + ".status";
    const bool hostsNaming =
        file.size() >= hostsName.size() &&
        file.compare(file.size() - hostsName.size(), hostsName.size(), hostsName) == 0;
    if (!hostsNaming && file != hostsName.substr(1)) return "-";
    const size_t separator = name.find_last_of('_');
    if (separator == std::string::npos || separator + 1 == name.size()) return "-";
    const std::string number = name.substr(separator + 1);
    const bool decimal =
        number.size() <= 9 && number.find_first_not_of("0123456789") == std::string::npos;
    if (!decimal || number == status.instID) return "-";
    return "#" + std::to_string(std::stol(number));
}

bool isSynchronized(const InstanceView& instance) {
    if (instance.ended || instance.stale) return false;
    const ptpd::JsonStatus& status = instance.status;
    return status.clockState.empty() ? status.portState == "SLAVE" : status.clockState == "LOCKED";
}

bool scanInstances(const std::string& runDirectory, int64_t nowMonotonicNs,
                   std::vector<InstanceView>* instances, std::string* error) {
    DIR* listing = ::opendir(runDirectory.c_str());
    if (listing == nullptr) {
        *error = "cannot read the run directory " + runDirectory + ": " + std::strerror(errno);
        return false;
    }
    instances->clear();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name[0] == '.' || !endsWith(name, ".json")) continue;
        InstanceView view;
        view.path = runDirectory + "/" + name;
        if (!readStatus(view.path, &view.status)) continue;
        judge(view, nowMonotonicNs);
        instances->push_back(std::move(view));
    }
    ::closedir(listing);
    keepOnePerSlot(instances);
    std::sort(instances->begin(), instances->end(),
              [](const InstanceView& a, const InstanceView& b) {
                  if (a.status.interface != b.status.interface)
                      return a.status.interface < b.status.interface;
                  return a.status.key < b.status.key;
              });
    return true;
}

}  // namespace marletstatus
