// Notifications to the service manager through libsystemd's sd_notify,
// which itself does nothing when NOTIFY_SOCKET is unset.
#include "tools/reference_host/service_notify.h"

#include <systemd/sd-daemon.h>

#include <mutex>

#include "tools/reference_host/chrony_bridge.h"
#include "tools/reference_host/instance_registry.h"

namespace refhost {
namespace {

std::mutex notifyMutex;
std::string lastStatus;

void sendStatus(const std::string& prefix, const std::string& status) {
    std::lock_guard<std::mutex> lock(notifyMutex);
    if (prefix.empty() && status == lastStatus) return;
    lastStatus = status;
    sd_notify(0, (prefix + "STATUS=" + status).c_str());
}

}  // namespace

void notifyReady(const std::string& status) { sendStatus("READY=1\n", status); }

void notifyStopping() { sendStatus("STOPPING=1\n", "stopping the instances"); }

void notifyStatus(const std::string& status) { sendStatus("", status); }

std::string statusLine() {
    InstanceRegistry& registry = InstanceRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex());
    int running = 0, restarts = 0;
    for (const InstanceRecord& r : registry.records()) {
        running += r.started ? 1 : 0;
        restarts += r.restarts;
    }
    const InstanceRecord* selected = registry.best();
    std::string line = std::to_string(registry.records().size()) + " instances, " +
                       std::to_string(running) + " running, selected " +
                       (selected != nullptr ? selected->label : "none");
    // The reason without the label it begins with: "(#1 eth0 in HOLDOVER since ...)".
    const std::string& reason = registry.selectionReason();
    const size_t why = reason.find(": ");
    if (why != std::string::npos) line += " (" + reason.substr(why + 2) + ")";
    if (selected != nullptr && selected->adjustments > 0) {
        line += ", last offset " + std::to_string(selected->lastOffsetNs) + " ns";
    }
    line += ", restarts " + std::to_string(restarts);
    const ChronyBridge& chrony = ChronyBridge::get();
    return chrony.active() ? line + ", " + chrony.statusText() : line;
}

}  // namespace refhost
