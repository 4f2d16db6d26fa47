// Reading the run directory's JSON status files.
#include "tools/marlet_status/instance_scan.h"

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "rpc/quality_conversion.h"

namespace marletstatus {
namespace {

// The age up to which the daemon keeps an instance LOCKED.
double lockedAgeSeconds(double syncIntervalSeconds) {
    return std::max(4 * syncIntervalSeconds, 1.0) + 0.5;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool processRuns(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

void judge(InstanceView& view, int64_t nowMonotonicNs) {
    const ptpd::JsonStatus& status = view.status;
    view.ended = !processRuns(status.pid);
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

}  // namespace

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
    std::sort(instances->begin(), instances->end(), [](const InstanceView& a, const InstanceView& b) {
        if (a.status.interface != b.status.interface) return a.status.interface < b.status.interface;
        return a.status.rpcServerInst < b.status.rpcServerInst;
    });
    return true;
}

}  // namespace marletstatus
